// Tarnwhistle's side in the browser. It keeps one connection to the native host
// "dev.tarnwhistle.browser_host", which relays between this extension and the running Tarnwhistle
// program, and answers the program's requests about the front tab. It reads the address of the
// active tab only when asked, never page content, and stores nothing.
//
// Messages from the host:
//   {"type": "request", "id": N, "expected": null | {"window", "tab", "url"}}
//   {"type": "focus-request"}   answered by a focus report (below) of the focus as it is now
// Messages to the host:
//   {"type": "answer", "id": N, "value": ...}   or   {"type": "answer", "id": N, "error": "…"}
//   {"type": "focus", "focused": true, "window": "W", "tab": "T"}  or  {"type": "focus",
//   "focused": false}   whenever a window of this browser gains or loses the focus, when the
//   active tab of the focused window changes, once after connecting and on each focus request.
//   W is the focused window's id and T its active tab's, as text.
//
// A request without an expected tab answers the active tab of the last focused window as
// {"window", "tab", "url"} (ids as text; the address being loaded while a navigation is under
// way), or null when the browser has no window. With an expected tab it answers null without a
// window, false when the front tab differs from it in window, tab or address, and otherwise points
// the tab at "about:blank" and answers true.

"use strict";

const api = globalThis.browser ?? globalThis.chrome;

const HOST_NAME = "dev.tarnwhistle.browser_host";
const FIRST_RETRY_MS = 1000;
const LAST_RETRY_MS = 30000;
// A connection that lasted this long was a working one: the next loss retries quickly again.
const STABLE_MS = 10000;
// How long a blank request waits for the browser to show the blank page before answering.
const BLANK_COMMIT_MS = 2000;

let port = null;
let retryMs = FIRST_RETRY_MS;
let retryTimer = null;
// The alarm that brings the connection back when the browser stopped this background while a
// retry was waiting: Chromium stops an idle service worker after 30 seconds, and its timers with
// it, while no native connection is open.
const RETRY_ALARM = "reconnect";

function connect() {
  if (port !== null) return;
  if (retryTimer !== null) {
    clearTimeout(retryTimer);
    retryTimer = null;
  }
  let p;
  try {
    p = api.runtime.connectNative(HOST_NAME);
  } catch (e) {
    scheduleRetry();
    return;
  }
  port = p;
  api.alarms.clear(RETRY_ALARM);
  const openedAt = Date.now();
  p.onMessage.addListener((message) => {
    handle(p, message);
  });
  p.onDisconnect.addListener(() => {
    // Reading lastError marks it as seen (Chromium logs it otherwise).
    void api.runtime.lastError;
    if (port === p) port = null;
    if (Date.now() - openedAt >= STABLE_MS) retryMs = FIRST_RETRY_MS;
    scheduleRetry();
  });
  reportFocusNow();
}

function scheduleRetry() {
  if (retryTimer !== null || port !== null) return;
  const delay = retryMs;
  retryMs = Math.min(retryMs * 2, LAST_RETRY_MS);
  retryTimer = setTimeout(() => {
    retryTimer = null;
    connect();
  }, delay);
  api.alarms.create(RETRY_ALARM, { when: Date.now() + delay });
}

function send(p, message) {
  try {
    p.postMessage(message);
  } catch (e) {
    // The port closed meanwhile; onDisconnect takes care of it.
  }
}

// The window that has the focus, WINDOW_ID_NONE while another application has it.
let focusedWindow = api.windows.WINDOW_ID_NONE;
// Counts focus reports, so that one whose tab arrived late never overtakes a newer one.
let focusReports = 0;

async function reportFocus(windowId, tabId) {
  focusedWindow = windowId;
  const report = ++focusReports;
  const message = { type: "focus", focused: windowId !== api.windows.WINDOW_ID_NONE };
  if (message.focused) {
    message.window = String(windowId);
    if (tabId === undefined) {
      try {
        const tabs = await api.tabs.query({ active: true, windowId });
        if (tabs[0] && tabs[0].id !== undefined) tabId = tabs[0].id;
      } catch (e) {
        // The window closed meanwhile; its report says no tab.
      }
    }
    if (tabId !== undefined) message.tab = String(tabId);
  }
  if (report === focusReports && port !== null) send(port, message);
}

// The window of this browser that has the focus now, WINDOW_ID_NONE when none has. The windows
// know whether they are focused even where the browser did not announce a change (Chromium does
// not always tell its extensions of a focus it gains).
async function focusedWindowNow() {
  try {
    const w = await api.windows.getLastFocused();
    if (w && w.focused && w.id !== undefined) return w.id;
  } catch (e) {
    // No window, or it closed meanwhile: the list below says.
  }
  try {
    const all = await api.windows.getAll();
    const w = all.find((x) => x.focused && x.id !== undefined);
    if (w) return w.id;
  } catch (e) {
    // As if none had the focus.
  }
  return api.windows.WINDOW_ID_NONE;
}

// After connecting and when the program asks: whether a window of this browser has the focus.
async function reportFocusNow() {
  await reportFocus(await focusedWindowNow());
}

// Chromium does not always tell when another application takes the focus (no WINDOW_ID_NONE
// under X11 nor Wayland), while its windows know whether they are focused. Each read of the
// front tab corrects a report that no longer holds; the correction goes before the answer.
async function confirmFocus(windowId) {
  if (focusedWindow === api.windows.WINDOW_ID_NONE) return;
  try {
    const w = await api.windows.get(windowId);
    if (w && !w.focused && windowId === focusedWindow) await reportFocus(api.windows.WINDOW_ID_NONE);
  } catch (e) {
    // The window closed meanwhile: its focus change comes as an event.
  }
}

// The front tab as {"window", "tab", "url"}, or null when the browser has no window. One call to
// the browser: the active tab of the window that had the focus last.
async function frontTab() {
  const tabs = await api.tabs.query({ active: true, lastFocusedWindow: true });
  const t = tabs[0];
  if (!t || t.id === undefined || t.windowId === undefined) return null;
  await confirmFocus(t.windowId);
  const url = t.pendingUrl || t.url || "";
  return { window: String(t.windowId), tab: String(t.id), url: String(url) };
}

function isTab(value) {
  return (
    value !== null &&
    typeof value === "object" &&
    typeof value.window === "string" &&
    typeof value.tab === "string" &&
    typeof value.url === "string"
  );
}

// Resolves once the tab shows "about:blank", or after `limitMs` in any case. Firefox resolves
// tabs.update before the address changes; Chromium usually after.
function blankCommitted(tabId, limitMs) {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      api.tabs.onUpdated.removeListener(listener);
      clearTimeout(timer);
      resolve();
    };
    const listener = (id, change, tab) => {
      if (id === tabId && (change.url === "about:blank" || tab.url === "about:blank")) finish();
    };
    const timer = setTimeout(finish, limitMs);
    api.tabs.onUpdated.addListener(listener);
    api.tabs.get(tabId).then(
      (tab) => {
        if (tab.url === "about:blank" && !tab.pendingUrl) finish();
      },
      () => finish(),
    );
  });
}

async function answer(expected) {
  const current = await frontTab();
  if (expected === null) return current;
  if (current === null) return null;
  if (
    current.window !== expected.window ||
    current.tab !== expected.tab ||
    current.url !== expected.url
  ) {
    return false;
  }
  const tabId = Number(current.tab);
  const committed = blankCommitted(tabId, BLANK_COMMIT_MS);
  await api.tabs.update(tabId, { url: "about:blank" });
  await committed;
  return true;
}

async function handle(p, message) {
  if (message && message.type === "focus-request") {
    await reportFocusNow();
    return;
  }
  if (!message || message.type !== "request" || !Number.isInteger(message.id)) return;
  const expected = message.expected ?? null;
  if (expected !== null && !isTab(expected)) {
    send(p, { type: "answer", id: message.id, error: "The expected tab is not a tab." });
    return;
  }
  try {
    const value = await answer(expected);
    send(p, { type: "answer", id: message.id, value });
  } catch (e) {
    send(p, { type: "answer", id: message.id, error: String(e && e.message ? e.message : e) });
  }
}

// Every event that wakes this background (a Chromium service worker, a Firefox event page) also
// brings the connection back when it was lost.
api.windows.onFocusChanged.addListener((windowId) => {
  if (port === null) {
    focusedWindow = windowId;
    connect();  // which reports the focus once connected
    return;
  }
  reportFocus(windowId);
});
api.tabs.onActivated.addListener((active) => {
  if (port === null) {
    connect();
    return;
  }
  if (active.windowId === focusedWindow) reportFocus(active.windowId, active.tabId);
});
api.alarms.onAlarm.addListener((alarm) => {
  if (alarm.name === RETRY_ALARM) connect();
});
api.runtime.onStartup.addListener(() => connect());
api.runtime.onInstalled.addListener(() => connect());

connect();
