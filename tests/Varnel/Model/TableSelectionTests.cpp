// A table's selection model as the map's selection in rows, on a plain list
// of nodes: rows that go with the model's own change are no choice of the
// user's (the map keeps its selection), and a table that follows when told
// leaves its rows alone until then.

#include <gtest/gtest.h>

#include <memory>

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

#include "Varnel/Model/MapSelection.h"
#include "Varnel/Model/MapState.h"
#include "Varnel/Model/TableSelection.h"

namespace varnel {
namespace {

using Nodes = std::vector<uint32_t>;

// Rows of nodes 10, 20, 30, 40 in a table, the node in its text.
struct NodeList {
    MapState state;
    QStandardItemModel model;
    QTableView view;
    TableSelection* selection;

    explicit NodeList(TableSelection::Follow follow) {
        for (const uint32_t node : {10u, 20u, 30u, 40u}) {
            model.appendRow({new QStandardItem(QString::number(node)), new QStandardItem(QStringLiteral("x"))});
        }
        view.setModel(&model);
        selection = new TableSelection(
            state, &model,
            {[this](uint32_t node) {
                 const auto found = model.findItems(QString::number(node));
                 return found.isEmpty() ? QModelIndex() : found.front()->index();
             },
             [](const QModelIndex& row) -> std::optional<uint32_t> {
                 return row.siblingAtColumn(0).data().toString().toUInt();
             }},
            follow, &view);
        view.setSelectionModel(selection);
    }
};

TEST(TableSelection, RowsThatGoWithTheModelsChangeAreNoChoiceOfTheUsers) {
    NodeList list(TableSelection::Follow::selectionSignal);
    list.state.selectAll({30, 20});
    EXPECT_EQ(list.selection->selectedNodes(), (Nodes{20, 30}));
    EXPECT_EQ(list.state.selected(), (Nodes{30, 20})) << "the map keeps its order";
    QSignalSpy mapChanges(&list.state.selectionModel(), &MapSelection::selectedChanged);
    QSignalSpy tableChanges(list.selection, &QItemSelectionModel::selectionChanged);

    list.model.removeRow(1);  // node 20's row
    EXPECT_EQ(tableChanges.count(), 1) << "the table lost the row";
    EXPECT_EQ(list.selection->selectedNodes(), Nodes{30});
    EXPECT_EQ(mapChanges.count(), 0);
    EXPECT_EQ(list.state.selected(), (Nodes{30, 20}));

    // The user's own choice does go to the map, once.
    list.selection->select(list.model.index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(list.state.selected(), Nodes{40});
    EXPECT_EQ(mapChanges.count(), 1);
}

TEST(TableSelection, ATableThatFollowsWhenToldWaitsForTheCall) {
    NodeList list(TableSelection::Follow::caller);
    QSignalSpy followed(list.selection, &TableSelection::followed);
    list.state.selectAll({40, 99, 10});
    EXPECT_TRUE(list.selection->selectedNodes().empty());
    EXPECT_EQ(followed.count(), 0);

    EXPECT_TRUE(list.selection->follow());
    EXPECT_EQ(list.selection->selectedNodes(), (Nodes{10, 40})) << "the unlisted node left out";
    ASSERT_EQ(followed.count(), 1);
    const auto rows = followed[0][0].value<QModelIndexList>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].row(), 3) << "in the map's order";
    EXPECT_EQ(rows[1].row(), 0);
    EXPECT_FALSE(list.selection->follow()) << "the rows are selected already";
    EXPECT_EQ(list.state.selected(), (Nodes{40, 99, 10}));
}

}  // namespace
}  // namespace varnel
