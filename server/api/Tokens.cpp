/*
 * Makes the random tokens, identifiers and pairing codes the API hands out, and normalises typed
 * codes.
 */
#include "server/api/Tokens.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace tw::server {

namespace {

QByteArray randomBytes(int count) {
    // The range is filled as 32-bit words, so `count` must be a multiple of 4; the callers here
    // pass 32 and 16.
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + count));
    return bytes;
}

// 31 symbols: digits and capitals without 0, 1, I, L and O.
constexpr char kCodeAlphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
// Leaves out the terminating null, which gives 31.
constexpr int kCodeSymbols = sizeof(kCodeAlphabet) - 1;
constexpr int kCodeLength = 10;

}  // namespace

QString newToken() {
    return QString::fromLatin1(
        randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray tokenHash(const QString& token) {
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

QString newIdentifier() {
    return QString::fromLatin1(randomBytes(16).toHex());
}

QString newPairingCode() {
    QString code;
    for (int i = 0; i < kCodeLength; ++i) {
        // The dash goes in before the sixth symbol, giving a code such as "ABCDE-FGHJK"; each
        // symbol is drawn from all 31.
        if (i == kCodeLength / 2) code.append(QLatin1Char('-'));
        code.append(QLatin1Char(kCodeAlphabet[QRandomGenerator::system()->bounded(kCodeSymbols)]));
    }
    return code;
}

QString normalizedPairingCode(const QString& typed) {
    // Long input is refused before scanning. " abcde fghjk " becomes "ABCDE-FGHJK", while any 0,
    // 1, I, L or O makes the result empty.
    if (typed.size() > 64) return {};
    QString symbols;
    for (QChar c : typed) {
        if (c == QLatin1Char('-') || c.isSpace()) continue;
        c = c.toUpper();
        if (!QLatin1String(kCodeAlphabet).contains(c)) return {};
        symbols.append(c);
    }
    if (symbols.size() != kCodeLength) return {};
    symbols.insert(kCodeLength / 2, QLatin1Char('-'));
    return symbols;
}

}  // namespace tw::server
