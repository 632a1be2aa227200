#pragma once

#include <QString>
#include <optional>

#include "platform/LoginItem.h"

namespace tw {

// A login item in memory: registering and unregistering set `current` unless a failure is set.
class FakeLoginItem final : public LoginItem {
public:
    Status status() const override { return current; }
    bool runsFromInstalledCopy() const override { return installed; }
    std::optional<QString> registerItem() override {
        ++registrations;
        if (failure) return failure;
        current = Status::enabled;
        return std::nullopt;
    }
    std::optional<QString> unregisterItem() override {
        ++unregistrations;
        if (failure) return failure;
        current = Status::notRegistered;
        return std::nullopt;
    }

    Status current = Status::notRegistered;
    bool installed = true;
    std::optional<QString> failure;
    int registrations = 0;
    int unregistrations = 0;
};

}  // namespace tw
