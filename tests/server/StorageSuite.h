#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "server/storage/Storage.h"

namespace tw::test {

// The records the suite stores and reads back.
using server::Account;
using server::Device;
using server::HistoryDay;
using server::PairingCode;
using server::StorageError;
using server::StoredEvent;
using server::WebLink;

// A storage backend under test: `make` gives a new, empty store kept in `folder` (or wherever
// the backend keeps its data); `reopen` gives a second connection to the same data (for
// persistence); `name` names the backend in the test names.
struct StorageBackend {
    std::string name;
    std::function<std::unique_ptr<server::Storage>(const QString& folder)> make;
    std::function<std::unique_ptr<server::Storage>(const QString& folder)> reopen;
};
inline void PrintTo(const StorageBackend& backend, std::ostream* out) {
    *out << backend.name;
}

// The one storage suite every backend passes: instantiate it with the backend's factory, e.g.
//   INSTANTIATE_TEST_SUITE_P(Sqlite, StorageSuite, ::testing::Values(sqliteBackend()),
//                            StorageSuite::backendName);
class StorageSuite : public ::testing::TestWithParam<StorageBackend> {
public:
    static std::string backendName(const ::testing::TestParamInfo<StorageBackend>& info) {
        return info.param.name;
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        store = GetParam().make(folder.path());
        ASSERT_TRUE(store);
        auto opened = store->open();
        ASSERT_TRUE(opened.ok()) << opened.detail().toStdString();
    }

    QTemporaryDir folder;
    std::unique_ptr<server::Storage> store;
};

}  // namespace tw::test
