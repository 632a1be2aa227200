#include "sync/CloudConfiguration.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "preferences/ServiceAddress.h"
#include "support/Paths.h"

namespace tw::cloudconfig {

std::optional<QUrl> websiteURL(const QString& text) {
    // The website follows the rule of every service address the program is given.
    return parseServiceAddress(text);
}

std::optional<QUrl> load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // A configuration file is a few bytes; anything large is not one.
    const QByteArray bytes = file.read(64 * 1024);
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject()) return std::nullopt;
    const QJsonValue value = doc.object().value(QLatin1StringView("WebsiteURL"));
    if (!value.isString()) return std::nullopt;
    return websiteURL(value.toString());
}

QString installedFile() {
    return paths::resourcesDir() + QLatin1Char('/') + QLatin1StringView(kFileName);
}

}  // namespace tw::cloudconfig
