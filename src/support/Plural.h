#pragma once

// Texts that carry a count. Every user-visible text with a number of things in it chooses its
// words here, so that the plural rules of each language can be applied in this one place.

#include <QLocale>
#include <QString>
#include <QStringView>

namespace tw {

// `one` when `n` is 1, `other` for every other number (0 and negative numbers included). In the
// chosen form "%n" becomes the number in plain digits and "%Ln" the number as `locale` writes
// it, with its digit grouping: plural(1, u"%n minute", u"%n minutes") is "1 minute",
// plural(19583, u"%Ln h", u"%Ln h", en_US) is "19,583 h".
QString plural(qint64 n, QStringView one, QStringView other, const QLocale& locale = QLocale());

namespace counts {

// A number of minutes in the short form of the timer's figures: "1 min", "25 min".
QString minutes(qint64 n);

// A length of time given in whole minutes, as hours and the minutes past them, the numbers
// grouped the way `locale` groups digits: "0 min", "45 min", "1 h", "2 h 5 min",
// "19,583 h 23 min". A negative length is written as its minutes ("-5 min").
QString duration(qint64 minutes, const QLocale& locale = QLocale());

}  // namespace counts

}  // namespace tw
