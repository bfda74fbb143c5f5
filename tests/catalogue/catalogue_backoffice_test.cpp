/*
 * Takes the catalogue over its whole road once, from a running back office through the remote
 * source and the repository into boxes under a temporary folder. The sync has to come first,
 * because the lists checked afterwards are read from the local source and not from the answer
 * itself. Two requests then go round the repository: a plain download of the first product's
 * picture, and the product card asked from the remote source directly, where a failure shows up as
 * a thrown exception with its status.
 */
#include "core/network/network_info_service.h"
#include "core/network/session_cut_off.h"
#include "data/datasources/local/product_local_data_source.h"
#include "data/datasources/remote/product_remote_data_source.h"
#include "data/repositories/product_repository.h"
#include "data/datasources/local/box_store_service.h"
#include "session/shifts/shift_test_support.h"
#include "support/backoffice_process.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

const QString kToken = QStringLiteral("catalogue-test-access-token");

// Reports one Ethernet link at every query, so the repository's choice between the back office and
// the boxes does not depend on the machine that runs the test.
class AlwaysOnline final : public ConnectivitySource {
public:
    QList<ConnectionKind> currentKinds() override { return {ConnectionKind::Ethernet}; }
};

// Blocks on a local event loop for up to ten seconds. A null image stands for a time-out as well
// as for bytes that do not decode as a picture.
QImage fetchPicture(const QString& address) {
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(address)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(10000)) return {};
    const QImage image = QImage::fromData(reply->readAll());
    reply->deleteLater();
    return image;
}

TEST(CatalogueAgainstBackoffice, TheDemoCafeMenuIsReadKeptAndPictured) {
    BackofficeProcess backoffice;
    // The process gets the same token that LoggedIn hands to the client's interceptor below, so
    // both sides must keep using kToken.
    backoffice.setArguments({QStringLiteral("--test-hooks"), QStringLiteral("--test-token"), kToken});
    ASSERT_TRUE(backoffice.start()) << backoffice.output().toStdString();

    LoggedIn tokens(kToken, 1);
    SessionCutOff cutOff;
    ApiClient client(settingsFor(backoffice.baseUrl()));
    client.setupAuthInterceptor(tokens, cutOff);
    QTemporaryDir dir;
    BoxStoreService boxes({dir.filePath("support"), dir.filePath("documents")});
    boxes.init();
    boxes.openBoxes();
    NetworkInfoService network(std::make_unique<AlwaysOnline>());
    network.init();
    ProductRemoteDataSourceImpl remote(client);
    ProductLocalDataSourceImpl local(boxes);
    ProductRepositoryImpl repository(remote, local, network);

    const auto synced = run(repository.syncProducts());
    // The result has two layers: value is empty when the call threw, and inside it the repository
    // reports success or a Failure.
    ASSERT_TRUE(synced.value && synced.value->has_value()) << synced.value->error().toString().toStdString();
    const QList<ProductModel> products = local.getProducts();
    const QList<CategoryModel> categories = local.getCategories();
    ASSERT_FALSE(products.isEmpty());
    ASSERT_FALSE(categories.isEmpty());

    // Every product is in a known category, with a picture and a code; the menu has weight goods
    // and products with a required group.
    QSet<QString> categoryIds;
    for (const CategoryModel& c : categories) categoryIds << c.id;
    bool weight = false;
    bool required = false;
    for (const ProductModel& p : products) {
        EXPECT_TRUE(categoryIds.contains(p.categoryId)) << p.name.toStdString();
        EXPECT_TRUE(p.image && p.image->startsWith(backoffice.baseUrl().toString())) << p.name.toStdString();
        EXPECT_TRUE(p.sku.has_value());
        weight = weight || p.isWeightProduct();
        if (p.modifierGroups)
            for (const ModifierGroupModel& g : *p.modifierGroups) required = required || (g.isRequired && !g.modifiers.isEmpty());
    }
    EXPECT_TRUE(weight);
    EXPECT_TRUE(required);
    // Parent "0" marks a root category, so one with a different parent proves that the menu has a
    // nested level.
    const auto child = std::find_if(categories.begin(), categories.end(), [](const CategoryModel& c) { return c.parentId != "0"; });
    EXPECT_NE(child, categories.end());

    const QImage picture = fetchPicture(*products.first().image);
    EXPECT_FALSE(picture.isNull());

    const auto card = run(remote.getProductDetails(products.first().id));
    ASSERT_TRUE(card.value) << thrown(card.error).message.toStdString();
    EXPECT_EQ(card.value->title, products.first().name);
    EXPECT_FALSE(card.value->composition.isEmpty());
    EXPECT_EQ(thrown(run(remote.getProductDetails("999999")).error).status, 404);
}

}  // namespace
