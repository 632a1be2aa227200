/*
 * Decides from the timer model, the preferences and the suspension whether to watch the front
 * browser, and while that holds runs a check each second through BrowserAutomation. Each check
 * reads the front tab and matches its address against the blocked-site rules. A match starts or
 * continues a warning, and once the warning's deadline passes the same tab is asked to be blanked.
 * A generation counter, raised at each refresh, makes answers that arrive after a newer decision
 * stale. A set of failed browsers and per-browser retry times keep checks away from browsers that
 * refused or did not answer. Probes walk the installed browsers one by one, and whenIdle waiters
 * are released once neither a check nor a probe is in flight.
 */
#include "distraction/SiteBlocker.h"

#include <QCoreApplication>
#include <QPointer>
#include <cmath>

#include "platform/Scheduler.h"
#include "preferences/AppPreferences.h"
#include "preferences/SiteRule.h"
#include "timer/TimerModel.h"

namespace tw {

namespace {

const QString kNotChecked = QStringLiteral("Not checked");
const QString kReady = QStringLiteral("Ready");
const QString kConnected = QStringLiteral("Connected");
const QString kRetrying = QStringLiteral("Browser did not respond. Retrying…");

// A denial keeps a browser out until it is retried or probed successfully; any other failure code
// only delays it by retryDelay.
bool isDenial(int code) {
    return code == BrowserFailure::notConnected || code == -1744;
}

// Called only on replies without output; anything that is not a BrowserFailure is treated as
// noResponse.
int failureCode(const BrowserReply& reply) {
    if (const auto* failure = std::get_if<BrowserFailure>(&reply)) return failure->code;
    return BrowserFailure::noResponse;
}

}  // namespace

SiteBlocker::SiteBlocker(TimerModel& model, AppPreferences& preferences,
                         BrowserAutomation& automation, Scheduler& scheduler, Uptime now,
                         FrontBrowser frontBrowser, QObject* parent)
    : QObject(parent),
      model_(model),
      preferences_(preferences),
      automation_(automation),
      scheduler_(scheduler),
      now_(std::move(now)),
      frontBrowser_(std::move(frontBrowser)) {}

SiteBlocker::~SiteBlocker() {
    // Answers still to come find this object gone and do nothing; whoever waits is still told.
    timer_.reset();
    // Waiters are queued on the application object, not on this one, so they still run after this
    // object is gone.
    for (auto& done : idleWaiters_) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(done),
                                  Qt::QueuedConnection);
    }
}

QString SiteBlocker::deniedStatus(FocusBrowser browser) {
    return QStringLiteral("Browser extension not connected. Add the Tarnwhistle extension to ") +
           displayName(browser) + QStringLiteral(", then Retry.");
}

QString SiteBlocker::statusText(FocusBrowser browser) const {
    const auto it = browserStatus_.find(browser);
    return it == browserStatus_.end() ? kNotChecked : it->second;
}

// True once any browser has been read (Connected) or probed (Ready) successfully and not failed
// since.
bool SiteBlocker::browserAccessGranted() const {
    for (const auto& [browser, text] : browserStatus_) {
        if (text == kReady || text == kConnected) return true;
    }
    return false;
}

QList<FocusBrowser> SiteBlocker::installedBrowsers() const {
    return automation_.installedBrowsers();
}

void SiteBlocker::start() {
    // Changes arrive from the event loop, a burst of them (the mode and the run state change
    // together) as one decision.
    connect(&model_, &TimerModel::modeChanged, this, &SiteBlocker::queueRefresh);
    connect(&model_, &TimerModel::runStateChanged, this, &SiteBlocker::queueRefresh);
    connect(&preferences_, &AppPreferences::websiteBlockingEnabledChanged, this,
            &SiteBlocker::queueRefresh);
    connect(&preferences_, &AppPreferences::blockedSitesChanged, this, &SiteBlocker::queueRefresh);
    // The first decision is made directly, not queued, so checking can begin at once.
    refresh();
}

void SiteBlocker::queueRefresh() {
    // One queued refresh serves a whole burst: modeChanged and runStateChanged firing together
    // lead to a single refresh, and the flag is cleared when it runs.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshQueued_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void SiteBlocker::setSuspended(bool suspended) {
    suspended_ = suspended;
    Q_EMIT suspendedChanged(suspended);
    refresh();
}

bool SiteBlocker::shouldBlock() const {
    return !suspended_ && preferences_.websiteBlockingEnabled() &&
           !preferences_.blockedSites().isEmpty() && model_.mode() == TimerModel::Mode::focus &&
           model_.runState() == TimerModel::RunState::running;
}

void SiteBlocker::cancelPending() {
    if (!pending_) return;
    pending_.reset();
    Q_EMIT warning(std::nullopt, 0);
}

void SiteBlocker::stopTimer() {
    timer_.reset();
}

void SiteBlocker::refresh() {
    cancelPending();
    // Raising the generation makes answers to earlier checks fail isCurrent and be dropped.
    // checkInFlight_ stays set until such an answer arrives, so no second check starts meanwhile.
    ++generation_;
    stopTimer();
    const bool active = shouldBlock();
    if (active != active_) {
        active_ = active;
        Q_EMIT activeChanged(active);
    }
    if (!active) return;
    // Without reading the front each second, the timer runs only if a usable browser is in front
    // at this decision; a later change of front comes through frontApplicationChanged.
    if (!frontAskedEachSecond()) {
        const auto browser = frontBrowser_();
        if (!browser || failed_.count(*browser)) return;
    }
    scheduleTick();
    tick();
}

void SiteBlocker::scheduleTick() {
    // The next call is scheduled before this tick runs, so the one-second cadence does not depend
    // on how the tick ends.
    timer_ = scheduler_.callAfter(checkInterval, [this] {
        scheduleTick();
        tick();
    });
}

void SiteBlocker::tick() {
    // Each early return also ends any warning under way.
    if (!shouldBlock()) return cancelPending();
    if (beforeFrontRead_) beforeFrontRead_();
    const auto browser = frontBrowser_();
    if (!browser || failed_.count(*browser)) return cancelPending();
    const auto retry = retryAfter_.find(*browser);
    // A browser that failed at uptime 100 is skipped until uptime 103 (retryDelay 3).
    if (retry != retryAfter_.end() && retry->second > now_()) return cancelPending();
    // At most one check runs at a time; a tick while an answer is still awaited does nothing.
    if (!checkInFlight_) startCheck(*browser);
}

bool SiteBlocker::isCurrent(FocusBrowser browser, quint64 generation) const {
    // An answer counts only if no refresh came since, checking should still run and the same
    // browser is still in front.
    return generation == generation_ && shouldBlock() && frontBrowser_() == browser;
}

void SiteBlocker::startCheck(FocusBrowser browser) {
    checkInFlight_ = true;
    const quint64 generation = generation_;
    QPointer<SiteBlocker> self(this);
    automation_.execute(BrowserRequest{browser, BrowserRequest::Kind::frontTab, std::nullopt},
                        [self, browser, generation](BrowserReply reply) {
                            if (self) self->readAnswered(browser, generation, reply);
                        });
}

void SiteBlocker::checkFailed(FocusBrowser browser, int code) {
    cancelPending();
    handleFailure(browser, code);
    // Asked each second, the front may move on to another browser: the ticks go on and pass
    // over this one.
    if (failed_.count(browser) && !frontAskedEachSecond()) stopTimer();
}

void SiteBlocker::readAnswered(FocusBrowser browser, quint64 generation,
                               const BrowserReply& reply) {
    const QByteArray* output = std::get_if<QByteArray>(&reply);
    if (!output) {
        // A failure changes status only while the answer is current, but the check ends either
        // way.
        if (isCurrent(browser, generation)) checkFailed(browser, failureCode(reply));
        return endCheck();
    }
    if (!isCurrent(browser, generation)) return endCheck();

    // Any output clears the browser's failure state and marks it Connected, even if decoding then
    // fails.
    failed_.erase(browser);
    retryAfter_.erase(browser);
    setStatus(browser, kConnected);

    const auto decoded = decodeFrontTab(*output);
    // Output that cannot be decoded is handled like no response, so the browser is retried after
    // retryDelay.
    if (std::holds_alternative<QString>(decoded)) {
        checkFailed(browser, BrowserFailure::noResponse);
        return endCheck();
    }
    const auto& tab = std::get<std::optional<BrowserTab>>(decoded);
    if (!tab) {
        cancelPending();
        return endCheck();
    }

    std::optional<QString> rule;
    // The first entry in stored order that parses and matches wins; entries that do not parse are
    // skipped.
    for (const QString& entry : preferences_.blockedSites()) {
        const auto parsed = SiteRule::parse(entry);
        if (parsed && parsed->matches(tab->url)) {
            rule = entry;
            break;
        }
    }
    if (!rule) {
        cancelPending();
        return endCheck();
    }

    // The same browser, rule, window and tab continue the countdown; anything else, such as
    // another tab on the same site, starts a fresh ten-second warning.
    if (pending_ && pending_->browser == browser && pending_->rule == *rule &&
        pending_->tab.window == tab->window && pending_->tab.tab == tab->tab) {
        pending_->tab = *tab;  // the address may have moved within the site
    } else {
        cancelPending();
        pending_ = PendingBlock{browser, *tab, *rule, now_() + warningSeconds};
    }

    // Whole seconds rounded up: with the deadline at 105, uptime 95.3 gives 10 and 104.2 gives 1;
    // only at or past 105 does it reach 0, and the tab is blanked.
    const int secondsLeft = static_cast<int>(std::ceil(std::max(pending_->deadline - now_(), 0.0)));
    if (secondsLeft >= 1) {
        Q_EMIT warning(pending_->rule, secondsLeft);
        return endCheck();
    }

    // The warning ran out: blank the tab, if it is still the one that was read.
    if (!isCurrent(browser, generation)) return endCheck();
    const QString blockedRule = pending_->rule;
    QPointer<SiteBlocker> self(this);
    // The tab as it was read goes along as the expected one. endCheck is left to blankAnswered, so
    // no read starts while the blank is pending.
    automation_.execute(BrowserRequest{browser, BrowserRequest::Kind::frontTab, pending_->tab},
                        [self, browser, generation, blockedRule](BrowserReply answer) {
                            if (self) self->blankAnswered(browser, generation, blockedRule, answer);
                        });
}

void SiteBlocker::blankAnswered(FocusBrowser browser, quint64 generation, const QString& rule,
                                const BrowserReply& reply) {
    std::optional<int> failure;
    std::optional<bool> blanked;
    if (const QByteArray* output = std::get_if<QByteArray>(&reply)) {
        const auto decoded = decodeBlankAnswer(*output);
        if (std::holds_alternative<QString>(decoded)) {
            failure = BrowserFailure::noResponse;
        } else {
            blanked = std::get<std::optional<bool>>(decoded);
        }
    } else {
        failure = failureCode(reply);
    }
    // A stale answer is dropped even when it carries a failure, so an old browser's error does not
    // change a newer decision.
    if (!isCurrent(browser, generation)) return endCheck();
    if (failure) {
        checkFailed(browser, *failure);
        return endCheck();
    }
    // Only an explicit true is reported; false or no value means nothing was blanked.
    if (blanked == true) Q_EMIT blocked(rule);
    // Blanked or not (the tab moved on since it was read), the warning ends; the next tick
    // starts over if the tab still matches.
    cancelPending();
    endCheck();
}

void SiteBlocker::endCheck() {
    checkInFlight_ = false;
    notifyIdle();
}

void SiteBlocker::handleFailure(FocusBrowser browser, int code) {
    if (isDenial(code)) {
        failed_.insert(browser);
        retryAfter_.erase(browser);
        setStatus(browser, deniedStatus(browser));
    } else {
        // With the retry time set, ticks skip this browser until the delay has passed, then check
        // it again.
        retryAfter_[browser] = now_() + retryDelay;
        setStatus(browser, kRetrying);
    }
}

void SiteBlocker::setStatus(FocusBrowser browser, const QString& text) {
    browserStatus_[browser] = text;
    // The whole map is emitted on each change, not only the entry that changed.
    Q_EMIT browserStatusChanged(browserStatus_);
}

void SiteBlocker::retry(FocusBrowser browser) {
    failed_.erase(browser);
    retryAfter_.erase(browser);
    setStatus(browser, kNotChecked);
    // Refreshing at once resumes checks, which the failure may have stopped, without waiting for
    // another change.
    refresh();
}

void SiteBlocker::requestBrowserAccess() {
    const QList<FocusBrowser> installed = automation_.installedBrowsers();
    if (installed.isEmpty()) return;
    // A probe that is already running sees a different number at its next answer and stops.
    // probeInFlight_ stays as the new probe sets it.
    const quint64 probe = ++probe_;  // a probe under way stops at its next step
    probeNext(probe, installed);
}

void SiteBlocker::probeNext(quint64 probe, QList<FocusBrowser> remaining) {
    if (probe != probe_) return;
    if (remaining.isEmpty()) {
        probeInFlight_ = false;
        return notifyIdle();
    }
    probeInFlight_ = true;
    // Browsers are probed one at a time, in the order installedBrowsers gives them.
    const FocusBrowser browser = remaining.takeFirst();
    QPointer<SiteBlocker> self(this);
    automation_.execute(BrowserRequest{browser, BrowserRequest::Kind::probe, std::nullopt},
                        [self, probe, browser, remaining](BrowserReply reply) {
                            if (!self || probe != self->probe_) return;
                            if (std::holds_alternative<QByteArray>(reply)) {
                                self->failed_.erase(browser);
                                self->retryAfter_.erase(browser);
                                // Ready does not overwrite Connected, which says a check has
                                // already read a tab from that browser.
                                if (self->statusText(browser) != kConnected)
                                    self->setStatus(browser, kReady);
                            } else {
                                self->handleFailure(browser, failureCode(reply));
                            }
                            self->probeNext(probe, remaining);
                        });
}

void SiteBlocker::whenIdle(std::function<void()> done) {
    idleWaiters_.push_back(std::move(done));
    notifyIdle();
}

void SiteBlocker::notifyIdle() {
    if (checkInFlight_ || probeInFlight_ || idleWaiters_.empty()) return;
    // The list is emptied before the waiters are queued, so each waiter is queued once; clear()
    // makes the moved-from vector certainly empty.
    auto waiters = std::move(idleWaiters_);
    idleWaiters_.clear();
    for (auto& done : waiters) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(done),
                                  Qt::QueuedConnection);
    }
}

}  // namespace tw
