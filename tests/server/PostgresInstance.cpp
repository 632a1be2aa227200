#include "common/PostgresInstance.h"

#include <gtest/gtest.h>

namespace tw::test {
namespace {

// Holds the program's shared server; stops it after the last test, while the application
// object (and with it QtSql's drivers) still exists.
class SharedPostgres : public ::testing::Environment {
public:
    PostgresInstance* get() {
        if (!tried_) {
            tried_ = true;
            instance_ = std::make_unique<PostgresInstance>();
            if (!instance_->ok()) {
                error_ = instance_->error();
                instance_.reset();
            }
        }
        return instance_.get();
    }
    const QString& error() const { return error_; }
    void TearDown() override { instance_.reset(); }

private:
    bool tried_ = false;
    std::unique_ptr<PostgresInstance> instance_;
    QString error_;
};

SharedPostgres* const sharedPostgres = [] {
    auto* environment = new SharedPostgres;
    ::testing::AddGlobalTestEnvironment(environment);  // gtest owns it
    return environment;
}();

}  // namespace

PostgresInstance* PostgresInstance::shared() {
    return sharedPostgres->get();
}
QString PostgresInstance::sharedError() {
    return sharedPostgres->error();
}

}  // namespace tw::test
