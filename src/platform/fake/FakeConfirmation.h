#pragma once

#include <QList>

#include "platform/Confirmation.h"

namespace tw {

// Answers every question with `answer` and keeps the questions asked.
class FakeConfirmation final : public Confirmation {
public:
    bool ask(const Question& question) override {
        asked.append(question);
        return answer;
    }
    bool isAsking() const override { return false; }
    void raise() override {}
    void dismiss() override {}

    bool answer = true;
    QList<Question> asked;
};

}  // namespace tw
