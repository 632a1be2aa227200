/*
 * A fixed in-memory set of applications for tests. shown() answers only `applications`, while
 * application() looks up an id there first and then in `hidden`, so a hidden application is still
 * found by its id.
 */
#pragma once

#include <QList>
#include <algorithm>

#include "platform/InstalledApplications.h"

namespace tw {

// A fixed list of applications; `hidden` ones are installed but left out of pickers.
class FakeInstalledApplications final : public InstalledApplications {
public:
    QList<InstalledApplication> shown() const override { return applications; }
    std::optional<InstalledApplication> application(const QString& id) const override {
        for (const auto* list : {&applications, &hidden}) {
            const auto it = std::find_if(list->begin(), list->end(),
                                         [&](const InstalledApplication& a) { return a.id == id; });
            if (it != list->end()) return *it;
        }
        return std::nullopt;
    }
    // Only set() emits changed; assigning the lists directly does not.
    void set(QList<InstalledApplication> list) {
        applications = std::move(list);
        Q_EMIT changed();
    }

    QList<InstalledApplication> applications;
    QList<InstalledApplication> hidden;
};

}  // namespace tw
