// A big catalogue against twelve products, whole processes of the till with a saved institution
// and the catalogue already in its boxes: the PIN to the first drawn product card, the products
// tab opened again to its first drawn cards, a broad search to its result published (in the
// state and the grid's model) and drawn, a narrow search to its drawn results,
// and the peak resident memory. Each figure with 20 000 more products is printed against the
// same figure with the demo menu alone, as the median of several runs taken in turns. With the
// demo menu alone also the home screen: its first drawn frame after the router reaches "/home"
// against the lock screen's after "/lock", and the products tab to tab 3 and back against the
// same two tab files loaded in a bare Loader. Beforehand, in this process, the login's catalogue
// sync (tests/support/catalogue_login.h): the longest span the UI thread was kept from its event
// loop, and the peak memory it took, while the products tab and the quick sync take 100 000
// products from the demo back office, against the same with 1 000.
#include "data/datasources/local/box_store_service.h"
#include "data/datasources/local/product_local_data_source.h"
#include "services/storage/local_stores.h"
#include "support/backoffice_process.h"
#include "support/catalogue_login.h"
#include "support/rows.h"
#include "support/saved_institution.h"
#include "support/program_end.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quenla;

constexpr int kBig = 20000;
constexpr int kSmall = 12;

// Twenty categories at the root; the products stand beside them, half the names Cyrillic.
QList<CategoryModel> categories() {
    QList<CategoryModel> list;
    for (int c = 0; c < 20; ++c) {
        CategoryModel category;
        category.id = QString::number(c + 1);
        category.name = (c % 2 ? QStringLiteral("Розділ ") : QStringLiteral("Section ")) + QString::number(c + 1);
        category.parentId = QStringLiteral("0");
        list << category;
    }
    return list;
}

QList<ProductModel> products(int count) {
    const QStringList cyrillic = {QStringLiteral("Борщ"), QStringLiteral("Вареники"), QStringLiteral("Капучино"),
                                  QStringLiteral("Сирники"), QStringLiteral("Чай")};
    const QStringList latin = {QStringLiteral("Pizza"), QStringLiteral("Latte"), QStringLiteral("Burger"),
                               QStringLiteral("Salad"), QStringLiteral("Espresso")};
    const QStringList kinds = {QStringLiteral("Classic"), QStringLiteral("Large"), QStringLiteral("Spicy"),
                               QStringLiteral("гострий"), QStringLiteral("домашній")};
    QList<ProductModel> list;
    for (int i = 0; i < count; ++i) {
        ProductModel product;
        product.id = QString::number(100000 + i);
        product.name = (i % 2 ? latin : cyrillic)[i / 2 % 5] + u' ' + kinds[i / 10 % 5] + u' ' + QString::number(i);
        if (i % 3 == 0) product.description = QStringLiteral("Dish of the day, 300 g");
        product.sku = QStringLiteral("48200%1").arg(i, 8, 10, QLatin1Char('0'));
        product.price = 40 + i % 200;
        product.sortOrder = i % 50;
        list << product;
    }
    return list;
}

// One till: its own profile folder bound to its own back office.
struct Side {
    QTemporaryDir home;
    test::BackofficeProcess backoffice;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::map<std::string, std::vector<double>> figures;
};

bool prepare(Side& side, int productCount) {
    if (!side.home.isValid()) return false;
    if (!side.backoffice.start()) {
        std::fprintf(stderr, "bench_catalogue: the demo back office did not start\n%s\n", qPrintable(side.backoffice.output()));
        return false;
    }
    const QString runtime = side.home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QList<std::pair<QString, QString>> settings{
        {QStringLiteral("HOME"), side.home.path()},
        {QStringLiteral("XDG_DATA_HOME"), side.home.filePath(QStringLiteral("data"))},
        {QStringLiteral("XDG_CONFIG_HOME"), side.home.filePath(QStringLiteral("config"))},
        {QStringLiteral("XDG_CACHE_HOME"), side.home.filePath(QStringLiteral("cache"))},
        {QStringLiteral("XDG_RUNTIME_DIR"), runtime},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
        {QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software")},
        {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")},
    };
    // This process takes the same profile to bind the stores.
    for (const auto& [name, value] : settings) {
        side.environment.insert(name, value);
        qputenv(name.toLocal8Bit().constData(), value.toLocal8Bit());
    }
    try {
        const bench::SavedInstitution saved = bench::prepareSavedInstitution(appDataFolder(), side.backoffice.baseUrl());
        side.environment.insert(QStringLiteral("QUENLA_BENCH_PIN"), saved.pin);
        // The till starts off the line here: it shows the catalogue of its boxes.
        BoxStoreService boxes;
        boxes.init();
        boxes.openBoxes();
        ProductLocalDataSourceImpl local(boxes);
        local.saveCategories(categories());
        local.saveProducts(products(productCount));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_catalogue: %s\n", error.what());
        return false;
    }
    return true;
}

// Runs the till once and adds its figures; false when it failed or missed a mark.
bool runOnce(const QString& program, Side& side, bool keep) {
    QProcess process;
    process.setProcessEnvironment(side.environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, {});
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(3000);
        std::fprintf(stderr, "bench_catalogue: %s failed (exit %d, %s)\n%s\n%s\n", qPrintable(program), process.exitCode(),
                     process.exitStatus() == QProcess::NormalExit ? "normal" : "crash",
                     process.readAllStandardOutput().constData(), process.readAllStandardError().right(4000).constData());
        return false;
    }
    std::map<std::string, std::pair<double, double>> marks;  // name: ms, KiB
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3) marks[parts[0].toStdString()] = {parts[1].toDouble() / 1e6, parts[2].toDouble()};
    }
    const auto between = [&](const char* from, const char* to) -> std::optional<double> {
        if (!marks.contains(from) || !marks.contains(to)) return std::nullopt;
        return marks[to].first - marks[from].first;
    };
    const std::optional<double> login = between("pin", "card");
    const std::optional<double> tab = between("tabStart", "tab");
    const std::optional<double> broad = between("searchBroadStart", "searchBroad");
    const std::optional<double> narrow = between("searchNarrowStart", "searchNarrow");
    const std::optional<double> broadPublished = between("searchBroadStart", "searchBroadPublished");
    const std::optional<double> home = between("homeRoute", "homeFrame");
    const std::optional<double> lock = between("lockRoute", "lockFrame");
    const std::optional<double> toTab3 = between("tab3Start", "tab3");
    const std::optional<double> back = between("tab1Start", "tab1");
    const std::optional<double> bareTab3 = between("barePendingStart", "barePending");
    const std::optional<double> bareBack = between("bareProductsStart", "bareProducts");
    if (!login || !tab || !broad || !narrow || !broadPublished || !marks.contains("peak") || !home || !lock || !toTab3 || !back ||
        !bareTab3 || !bareBack) {
        std::fprintf(stderr, "bench_catalogue: a run missed a mark\n");
        return false;
    }
    std::fprintf(stderr, "bench_catalogue: home %.1f ms (lock %.1f ms), tab 3 and back %.1f ms (bare Loader %.1f ms)\n",
                 *home, *lock, *toTab3 + *back, *bareTab3 + *bareBack);
    if (!keep) return true;
    side.figures["login"].push_back(*login);
    side.figures["tab"].push_back(*tab);
    side.figures["broad"].push_back(*broad);
    side.figures["narrow"].push_back(*narrow);
    side.figures["broadPublished"].push_back(*broadPublished);
    side.figures["peak"].push_back(marks["peak"].second / 1024);
    side.figures["home"].push_back(*home);
    side.figures["lock"].push_back(*lock);
    side.figures["switch"].push_back(*toTab3 + *back);
    side.figures["bareSwitch"].push_back(*bareTab3 + *bareBack);
    return true;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One login's catalogue sync of `products`: its longest UI-thread gap (ms) and peak memory
// growth (MiB); none when it did not end.
std::optional<std::pair<double, double>> loginSync(int products) {
    test::CatalogueLogin login;
    if (!login.start(products)) {
        std::fprintf(stderr, "bench_catalogue: the demo back office did not start\n%s\n", qPrintable(login.backoffice.output()));
        return std::nullopt;
    }
    const test::CatalogueLogin::Figures figures = login.run(120000);
    if (!figures.ended || figures.productReads != 1) {
        std::fprintf(stderr, "bench_catalogue: the sync of %d products did not end once (%d reads)\n", products, figures.productReads);
        return std::nullopt;
    }
    std::fprintf(stderr, "bench_catalogue: sync of %d products: longest gap %.1f ms, peak +%.0f MiB\n", products,
                 figures.longestGapMs, figures.peakGrowthKiB / 1024.0);
    return std::pair(figures.longestGapMs, figures.peakGrowthKiB / 1024.0);
}

int measureLoginSync(int runs) {
    std::vector<double> bigGap, smallGap, bigPeak, smallPeak;
    for (int i = 0; i < runs; ++i) {
        const auto small = loginSync(1000);
        const auto big = loginSync(100000);
        if (!small || !big) return 1;
        smallGap.push_back(small->first);
        bigGap.push_back(big->first);
        smallPeak.push_back(small->second);
        bigPeak.push_back(big->second);
    }
    bench::printRow("login catalogue sync, 100 000 products: longest UI-thread gap", median(bigGap), median(smallGap), "ms");
    bench::printRow("login catalogue sync, 100 000 products: peak memory growth", median(bigPeak), median(smallPeak), "MiB");
    return 0;
}

int run(int runs) {
    if (const int failed = measureLoginSync(std::min(runs, 3))) return failed;
    const auto small = std::make_unique<Side>();
    const auto big = std::make_unique<Side>();
    if (!prepare(*small, kSmall) || !prepare(*big, kBig)) return 2;
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_catalogue_window");
    // The first run of each fills its boxes and is not counted; then the two take turns.
    for (int i = -1; i < runs; ++i) {
        for (Side* side : {small.get(), big.get()}) {
            if (!runOnce(program, *side, i >= 0)) return 1;
        }
        std::fprintf(stderr, "bench_catalogue: run %d done\n", i + 1);
    }
    const auto row = [&](const char* figure, const char* key, const char* unit) {
        bench::printRow(figure, median(big->figures[key]), median(small->figures[key]), unit);
    };
    row("PIN to first product card, 20 000 products", "login", "ms");
    row("products tab to first cards, 20 000", "tab", "ms");
    row("broad search drawn, 20 000 products", "broad", "ms");
    row("broad search published, 20 000 products", "broadPublished", "ms");
    row("narrow search drawn, 20 000 products", "narrow", "ms");
    row("peak resident memory, 20 000 products", "peak", "MiB");
    const auto demoRow = [&](const char* figure, const char* key, const char* floorKey) {
        bench::printRow(figure, median(small->figures[key]), median(small->figures[floorKey]), "ms");
    };
    demoRow("home screen drawn after \"/home\"", "home", "lock");
    demoRow("products tab to tab 3 and back", "switch", "bareSwitch");
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    // The till's names: its data folder is found by them.
    QCoreApplication::setApplicationName(QStringLiteral("Quenla POS"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quenla"));
    const bool quick = application.arguments().contains(QStringLiteral("--quick"));
    return quenla::bench::endProgram("bench_catalogue", run(quick ? 1 : 5));
}
