#pragma once

// The testimonials whose authors allowed quoting, as a ready-made list for the website, and the
// note that tells the user what was copied.

#include <QList>
#include <QString>

#include "timer/TestimonialStore.h"

namespace tw {

struct QuotesExport {
    QString text;  // what goes on the clipboard
    QString note;  // what the settings window says for a moment afterwards
    qsizetype quotable = 0;
    qsizetype others = 0;
};

// The export of `entries` in stored order: a title line, one numbered line per quotable entry
// ("1. "text" — 2026-12-08", the date in UTC), and a sentence about the entries left out; or, with
// nothing to quote, where quotes come from. A quote's own line breaks become spaces, so that each
// quote stays one line of the list.
QuotesExport quotesExport(const QList<Testimonial>& entries);

}  // namespace tw
