/*
 * Answers describe() with a copy of the public `description`, which a test may change between
 * calls.
 */
#pragma once

#include <utility>

#include "platform/SystemDescription.h"

namespace tw {

// Answers the description it holds.
class FakeSystemDescriber final : public SystemDescriber {
public:
    explicit FakeSystemDescriber(SystemDescription description = {})
        : description(std::move(description)) {}
    SystemDescription describe() const override { return description; }

    SystemDescription description;
};

}  // namespace tw
