#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace tw {

class AppPreferences;

// The website the cloud client talks to, decided in one place from its two sources: the address
// the user set in the settings (a preference) wins over the build's own (CloudConfiguration.json);
// with neither there is no website. Published: `url` with `source`, announced by `changed` when
// the address in use differs from the one before.
class WebsiteAddress final : public QObject {
    Q_OBJECT
public:
    enum class Source { none, packaged, user };

    // `packaged`: the build's address (cloudconfig::load); it is checked here again.
    WebsiteAddress(std::optional<QUrl> packaged, AppPreferences& preferences,
                   QObject* parent = nullptr);

    const std::optional<QUrl>& url() const { return url_; }
    Source source() const { return source_; }
    const std::optional<QUrl>& packaged() const { return packaged_; }

    // How the diagnostics report names a source: "packaged", "set by the user" or "none".
    static QString sourceName(Source source);

Q_SIGNALS:
    void changed();

private:
    void update();

    AppPreferences& preferences_;
    std::optional<QUrl> packaged_;
    std::optional<QUrl> url_;
    Source source_ = Source::none;
};

}  // namespace tw
