// Tarnwhistle's website: the little the pages do with script. Everything but the live panel
// works without it.
(function () {
  "use strict";

  // The browser's time zone, for the pages' days and times (the server never guesses it).
  var zone = "";
  try { zone = Intl.DateTimeFormat().resolvedOptions().timeZone || ""; } catch (e) { zone = ""; }
  var body = document.body;
  if (zone && /^[A-Za-z0-9_+\/-]{1,64}$/.test(zone)) {
    var known = (document.cookie.match(/(?:^|; )tw_tz=([^;]*)/) || [])[1];
    document.cookie = "tw_tz=" + zone + "; Path=/; Max-Age=31536000; SameSite=Strict; Secure";
    // A page drawn in another zone is drawn again in this one; a page reached by a one-time
    // link is shown again at its own address, so that reloading it never uses the link again.
    var drawnIn = body.getAttribute("data-tz");
    var signin = location.pathname.indexOf("/signin/") === 0;
    // Once only: a zone the server does not know stays drawn in UTC.
    var page = body.getAttribute("data-page");
    if (known !== zone && drawnIn && drawnIn !== zone &&
        (signin || page === "history" || page === "phone")) {
      location.replace(signin ? "/history" : location.pathname);
      return;
    }
  }
  if (location.pathname.indexOf("/signin/") === 0 && window.history && history.replaceState) {
    history.replaceState(null, "", "/history");
  }

  // The phone's live panel: the desktop's focus events as they arrive.
  var panel = document.getElementById("now");
  if (!panel || !window.EventSource) return;
  var state = document.getElementById("now-state");
  var timeFormat = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });

  function textFor(type) {
    return panel.getAttribute("data-text-" + String(type).replace(/_/g, "-"));
  }
  function show(event) {
    var text = textFor(event.type);
    if (!text) return;
    var ends = new Date(event.endsAt);
    text = text.replace("{end}", isNaN(ends.getTime()) ? "" : timeFormat.format(ends));
    state.textContent = text;
    panel.setAttribute("data-state", event.type === "session_reset" ? "" : event.mode);
    panel.setAttribute("data-event", event.type);
  }

  // The stream ending or breaking is the browser's to mend: it asks again by itself, giving the
  // last event's id. A stream refused outright is not asked for again by the browser: a session
  // that ended (401) stays stopped and says so; anything else (the server busy, its database out
  // of reach) is asked for again later.
  var live = panel.getAttribute("data-live");
  function connect() {
    var source = new EventSource(live);
    source.addEventListener("open", function () {
      panel.setAttribute("data-connection", "open");
    });
    source.addEventListener("focus", function (message) {
      try { show(JSON.parse(message.data)); } catch (e) { /* not an event: ignored */ }
    });
    source.addEventListener("error", function () {
      if (source.readyState !== EventSource.CLOSED) {
        panel.setAttribute("data-connection", "connecting");
        return;
      }
      panel.setAttribute("data-connection", "closed");
      var later = function (seconds) {
        setTimeout(connect, 1000 * (seconds > 0 && seconds < 3600 ? seconds : 30));
      };
      if (!window.fetch) { later(0); return; }
      fetch(live, { method: "HEAD", credentials: "same-origin", cache: "no-store" }).then(
        function (reply) {
          if (reply.status === 401) {
            state.textContent = panel.getAttribute("data-signed-out");
            panel.setAttribute("data-state", "");
            panel.setAttribute("data-event", "");
            return;
          }
          later(parseInt(reply.headers.get("Retry-After"), 10));
        },
        function () { later(0); });
    });
  }
  connect();
})();
