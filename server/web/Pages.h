#pragma once

#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>

#include "server/storage/Storage.h"
#include "server/web/HistoryStats.h"
#include "server/web/Html.h"

namespace tw::server::pages {

// The pages' contents. Each page keeps its texts together at its start.

// "/": what the site is, how to sign in from the desktop program, a link to pairing.
QString landing(html::Frame& frame);

// A page that only says something: a title, a sentence and a link onward.
QString message(html::Frame& frame, const QString& title, const QString& text,
                const QString& linkHref = {}, const QString& linkText = {});

// Why a one-time link did not sign in: unknown (404) or expired or used (410).
enum class LinkProblem { Unknown, Expired, Used };
QString linkFailed(html::Frame& frame, LinkProblem problem);

// What the history page shows.
struct HistoryView {
    HistorySummary summary;
    QDate today;
    QList<Device> devices;
    QString thisDeviceID;
    QTimeZone zone;
};
QString history(html::Frame& frame, const HistoryView& view);

// The pairing form, with the code already filled in from the link, and what went wrong before.
QString pair(html::Frame& frame, const QString& code, const QString& problem);

// The phone's page: the live panel, the history's summary, the push form (filled in with the
// phone's push target when it has one).
QString phone(html::Frame& frame, const HistorySummary& summary,
              const std::optional<PushTarget>& push);

}  // namespace tw::server::pages
