#pragma once
// An app model that, before it goes, waits for the helper client's reads of
// systemd. They run on threads of their own and read the environment too
// (error texts); a later case of the process may change the environment
// (ScopedEnvironment), which moves it under such a read.
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include <QTest>

#include "Varnel/Helper/PrivilegedHelper.h"
#include "Varnel/Model/AppModel.h"

namespace varnel::test {

struct HelperSettledFirst {
    void operator()(AppModel* model) const {
        EXPECT_TRUE(QTest::qWaitFor([model] { return !model->helper().refreshing(); }, 60'000));
        delete model;
    }
};

using SettledAppModel = std::unique_ptr<AppModel, HelperSettledFirst>;

inline SettledAppModel makeSettledAppModel(AppModel::Services services) {
    return SettledAppModel(new AppModel(std::move(services)));
}

}  // namespace varnel::test
