// The layer table of docs/architecture.md against the includes of app/, lib/ and host/, and the
// private QML files of the screens.
#include "support/test_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMultiHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace quenla {
namespace {

// One row of the table.
struct Layer {
    QString name;
    QStringList folders;  // "app/core/"; an entry without the final slash is one file
    // Layer names, not folders. A layer gets no automatic right to its own files: its own name has
    // to be listed here too.
    QStringList mayInclude;
};

// The rows under "## Layers".
QList<Layer> readLayerTable(const QString& notes) {
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    QList<Layer> layers;
    bool inSection = false;
    for (const QString& line : notes.split(u'\n')) {
        if (line.startsWith(QStringLiteral("## "))) {
            // The next "## " heading ends the section. A "### " heading does not match that
            // prefix, so a table below a subheading still belongs to it.
            if (inSection) break;
            inSection = line.trimmed() == QStringLiteral("## Layers");
            continue;
        }
        if (!inSection || !line.startsWith(u'|')) continue;
        const QStringList cells = line.split(u'|');  // "", layer, folders, may include, ""
        // A row of three cells with both outer bars splits into five parts, the first and last
        // empty. Shorter rows are passed over.
        if (cells.size() < 5) continue;
        const QString name = cells[1].trimmed();
        // Drops the header row and the dashed rule under it, which would otherwise become layers
        // of their own.
        if (name.isEmpty() || name == QStringLiteral("Layer") || name.startsWith(u'-')) continue;
        Layer layer{name, {}, {}};
        // From the folder cell just the text in backquotes is taken, so words around it do no
        // harm. The next cell is read differently, as plain names between commas.
        auto folders = quoted.globalMatch(cells[2]);
        while (folders.hasNext()) layer.folders << folders.next().captured(1);
        for (const QString& entry : cells[3].split(u',', Qt::SkipEmptyParts)) layer.mayInclude << entry.trimmed();
        layers << layer;
    }
    return layers;
}

// The checked folders of a checkout and its table.
struct SourceTree {
    QString root;
    QList<Layer> layers;
    // Paths use forward slashes and have no leading slash, the form in which the table writes its
    // folders, so they can be compared as plain strings.
    QSet<QString> files;                     // below app/, lib/ and host/, relative to root
    QMultiHash<QString, QString> appByName;  // every folder of app/ is an include folder of the app
};

SourceTree scan(const QString& root) {
    SourceTree tree{root, {}, {}, {}};
    QFile notes(root + QStringLiteral("/docs/architecture.md"));
    // A missing notes file leaves the table empty, which tableFindings turns into a finding
    // instead of a pass.
    if (notes.open(QIODevice::ReadOnly)) tree.layers = readLayerTable(QString::fromUtf8(notes.readAll()));
    const QDir base(root);
    for (const QString& folder : {QStringLiteral("app"), QStringLiteral("lib"), QStringLiteral("host")}) {
        // A folder that does not exist yields no entries, which lets the temporary checkouts below
        // create just the folders they need.
        QDirIterator it(root + u'/' + folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = base.relativeFilePath(it.next());
            tree.files.insert(path);
            if (folder == QStringLiteral("app")) tree.appByName.insert(QFileInfo(path).fileName(), path);
        }
    }
    return tree;
}

// The row whose longest folder holds the path.
const Layer* layerOf(const QList<Layer>& layers, const QString& path) {
    // The result points into the list passed in, so that list has to outlive it and stay
    // unchanged. Null means that no row holds the path.
    const Layer* best = nullptr;
    qsizetype bestLength = -1;
    for (const Layer& layer : layers)
        for (const QString& folder : layer.folders) {
            // The final slash keeps a folder from matching its longer-named neighbours:
            // "app/core/" does not hold "app/core_extra/x.h". An entry without it has to equal the
            // whole path.
            const bool holds = folder.endsWith(u'/') ? path.startsWith(folder) : path == folder;
            // The longest match lets a row for a subfolder win over the row of its parent,
            // whatever their order in the table. If two rows list the same folder, the first one
            // wins.
            if (holds && folder.size() > bestLength) {
                best = &layer;
                bestLength = folder.size();
            }
        }
    return best;
}

// The files an include can reach, looked for as the compiler looks; none for headers from
// outside (Qt, the standard library) and for generated moc output.
QStringList resolve(const SourceTree& tree, const QString& from, const QString& name, bool quoted) {
    if (quoted) {
        // The folder of the including file comes first for quoted names. cleanPath folds the dots:
        // "../../services/storage/boxes.h" from app/data/local/printers.cpp becomes
        // app/services/storage/boxes.h, which the set of files can find.
        const QString beside = QDir::cleanPath(QFileInfo(from).path() + u'/' + name);
        if (tree.files.contains(beside)) return {beside};
    }
    // A bare name from a file of app/ may sit in several folders. All of them are returned, and
    // the caller reports the first one that breaks the table. Files of lib/ and host/ skip this
    // step and go on to the two roots.
    if (!name.contains(u'/') && from.startsWith(QStringLiteral("app/"))) {
        const QStringList anywhere = tree.appByName.values(name);
        if (!anywhere.isEmpty()) return anywhere;
    }
    // Tried in this order, so app/ wins when both hold the path. "state/provider.h" from
    // app/core/utils/clock.h is not below app/ and ends at lib/state/provider.h.
    const QStringList roots{QStringLiteral("app/"), QStringLiteral("lib/")};
    for (const QString& folder : roots) {
        const QString path = QDir::cleanPath(folder + name);
        if (tree.files.contains(path)) return {path};
        // A header made from a template does not exist in the checkout, so the template stands for
        // it and gives the layer.
        if (tree.files.contains(path + QStringLiteral(".in"))) return {path + QStringLiteral(".in")};
    }
    // Generated into the build folder below a source folder's path (core/theme/icon_codepoints.inc).
    if (name.contains(u'/'))
        for (const QString& folder : roots)
            if (QFileInfo(tree.root + u'/' + folder + name.section(u'/', 0, 0)).isDir()) return {folder + name};
    // An empty list means that the include is not checked. "receipt.moc" and <QString> end here:
    // they have no slash and no file of that name is in the tree.
    return {};
}

QStringList sortedFiles(const SourceTree& tree) {
    QStringList paths(tree.files.begin(), tree.files.end());
    // A QSet has no fixed iteration order. Sorting makes the order of the findings repeatable, and
    // the tests compare whole lists.
    paths.sort();
    return paths;
}

QStringList linesOf(const SourceTree& tree, const QString& path) {
    QFile file(tree.root + u'/' + path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n');
}

QStringList tableFindings(const SourceTree& tree) {
    // Without this a renamed heading would show up just as a long list of files in no layer, with
    // nothing pointing at the table itself.
    if (tree.layers.isEmpty()) return {QStringLiteral("docs/architecture.md: no table under \"## Layers\"")};
    QStringList findings;
    QSet<QString> names;
    for (const Layer& layer : tree.layers) names.insert(layer.name);
    for (const Layer& layer : tree.layers)
        for (const QString& name : layer.mayInclude)
            if (!names.contains(name))
                findings << QStringLiteral("docs/architecture.md: %1 may include %2, which is no layer").arg(layer.name, name);
    return findings;
}

QStringList includeFindings(const SourceTree& tree) {
    // The first group is the opening sign, which decides whether the including file's own folder
    // is searched. The second is the name between the signs.
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
    static const QRegularExpression source(QStringLiteral(R"(\.(h|hpp|cpp|cc|inc|in)$)"));
    QStringList findings;
    for (const QString& path : sortedFiles(tree)) {
        // Other files, such as QML and images, need no row in the table.
        if (!source.match(path).hasMatch()) continue;
        const Layer* own = layerOf(tree.layers, path);
        // A source file without a row is a finding even if it includes nothing, so a new folder
        // cannot escape the check. Its includes are not looked at, since there is no rule to hold
        // them against.
        if (!own) {
            findings << path + QStringLiteral(": in no layer of the table");
            continue;
        }
        const QStringList lines = linesOf(tree, path);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QRegularExpressionMatch match = include.match(lines[i]);
            if (!match.hasMatch()) continue;
            for (const QString& target : resolve(tree, path, match.captured(2), match.captured(1) == u'"')) {
                const Layer* layer = layerOf(tree.layers, target);
                // A target without a layer is passed over here. If it is a source file of the
                // tree, it gets its own finding when its turn comes in the outer loop.
                if (!layer || own->mayInclude.contains(layer->name)) continue;
                // One call with all the arguments replaces the places in a single pass, so a
                // percent sign inside a path is not taken for another place. The layer name is
                // used twice, through %3.
                findings << QStringLiteral("%1:%2: %3 includes %4 (%5); %3 may include %6")
                                .arg(path, QString::number(i + 1), own->name, layer->name, target,
                                     own->mayInclude.join(QStringLiteral(", ")));
                // One finding per include line, even if a bare name leads to several files that
                // are not allowed.
                break;
            }
        }
    }
    return findings;
}

// Where a private QML file may be named: its screen folder, elsewhere its own folder.
QString ownerOf(const QString& path) {
    const QString screens = QStringLiteral("app/presentation/screens/");
    if (path.startsWith(screens)) {
        // Cuts after the first folder below screens/, so deeper folders share one owner:
        // screens/shift/close/CloseShiftDialog.qml and screens/shift/_CountRow.qml both give
        // app/presentation/screens/shift/.
        const qsizetype end = path.indexOf(u'/', screens.size());
        // A file directly in screens/ has no further slash, so the search gives -1 and the file
        // falls back to its own folder.
        if (end > 0) return path.left(end + 1);
    }
    return QFileInfo(path).path() + u'/';
}

QStringList qmlFindings(const SourceTree& tree) {
    static const QRegularExpression qml(QStringLiteral(R"(^app/.*\.(qml|js)$)"));
    // The look-behind demands that the underscore starts the name: "My_CountRow.qml" does not
    // match, while "/_CountRow.qml" at the end of a longer address does.
    static const QRegularExpression privateName(QStringLiteral(R"((?<![\w.])(_\w*\.(?:qml|js))\b)"));
    QStringList views;
    QMultiHash<QString, QString> privateFiles;  // by name: QML is flattened into one module folder
    for (const QString& path : sortedFiles(tree)) {
        if (!qml.match(path).hasMatch()) continue;
        views << path;
        const QString name = QFileInfo(path).fileName();
        // The private names are gathered in full before any text is read, because a file may name
        // one that comes later in the sorted order.
        if (name.startsWith(u'_')) privateFiles.insert(name, path);
    }
    QStringList findings;
    for (const QString& path : views) {
        const QStringList lines = linesOf(tree, path);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Skips lines that are a comment as a whole. A comment after code on the same line is
            // still searched.
            if (lines[i].trimmed().startsWith(QStringLiteral("//"))) continue;
            auto names = privateName.globalMatch(lines[i]);
            while (names.hasNext()) {
                const QString name = names.next().captured(1);
                const QStringList owners = privateFiles.values(name);
                // The name belongs to no file of app/, so there is no owner to compare with.
                if (owners.isEmpty()) continue;
                // Several folders may hold a private file of the same name. One of them with the
                // same owner as the naming file is enough to allow the use.
                const bool own = std::any_of(owners.begin(), owners.end(),
                                             [&](const QString& target) { return ownerOf(target) == ownerOf(path); });
                if (!own)
                    findings << QStringLiteral("%1:%2: names %3, private to %4")
                                    .arg(path, QString::number(i + 1), name, ownerOf(owners.first()));
            }
        }
    }
    return findings;
}

QStringList check(const QString& root) {
    const SourceTree tree = scan(root);
    // Findings come in the order table, includes, QML, each of the last two sorted by path. Tests
    // that compare the whole result depend on it.
    return tableFindings(tree) + includeFindings(tree) + qmlFindings(tree);
}

TEST(Layers, TableOfTheNotesReads) {
    QFile notes(test::sourceDir() + QStringLiteral("/docs/architecture.md"));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    const QList<Layer> layers = readLayerTable(QString::fromUtf8(notes.readAll()));
    // Layers are found by comparing strings, so these paths need not exist on disk for the lookups
    // to work.
    const Layer* core = layerOf(layers, QStringLiteral("app/core/di/service_locator.h"));
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->name, QStringLiteral("core"));
    // The list is compared in order, so swapping the two names in the notes would fail here
    // although the rule stays the same.
    EXPECT_EQ(core->mayInclude, (QStringList{QStringLiteral("core"), QStringLiteral("lib")}));
    const Layer* widgets = layerOf(layers, QStringLiteral("app/presentation/widgets/common/toast_notification.h"));
    ASSERT_NE(widgets, nullptr);
    EXPECT_EQ(widgets->name, QStringLiteral("widgets"));
    EXPECT_FALSE(widgets->mayInclude.contains(QStringLiteral("presentation"))) << "a widget includes no screen";
    const Layer* top = layerOf(layers, QStringLiteral("app/app.cpp"));
    ASSERT_NE(top, nullptr);
    // Both lookups go into the same list, so equal pointers mean the very same row, not just two
    // rows with equal text.
    EXPECT_EQ(top, layerOf(layers, QStringLiteral("app/composition/startup.cpp")));
}

TEST(Layers, EveryIncludeFollowsTheTable) {
    // Runs every check on the real checkout, so a table error or a misused private QML file fails
    // this test as well as a wrong include.
    const QStringList findings = check(test::sourceDir());
    EXPECT_TRUE(findings.isEmpty()) << "Against the layer table of docs/architecture.md:\n"
                                    << findings.join(u'\n').toStdString();
}

// A checkout of its own in a temporary folder, with the real table.
class LayerCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        QFile notes(test::sourceDir() + QStringLiteral("/docs/architecture.md"));
        ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
        // The copy makes these tests follow the notes: a change to a "may include" cell also
        // changes the messages that are spelled out in the expectations below.
        put(QStringLiteral("docs/architecture.md"), QString::fromUtf8(notes.readAll()));
    }
    void put(const QString& path, const QString& text) {
        const QString full = _dir.path() + u'/' + path;
        // A failed assertion leaves just this helper, not the test that called it. It also
        // requires the helper to return void.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed when it goes out of scope at the end of the helper,
        // before a check reads it back.
        file.write(text.toUtf8());
    }
    QStringList findings() const { return check(_dir.path()); }

    QTemporaryDir _dir;
};

TEST_F(LayerCheck, NamesFileAndLineOfAnUpwardInclude) {
    put(QStringLiteral("app/presentation/providers/holder.h"), QStringLiteral("#pragma once\n"));
    put(QStringLiteral("app/core/theme/look.cpp"),
        QStringLiteral("#include \"core/theme/look.h\"\n\n#include \"presentation/providers/holder.h\"\n"));
    put(QStringLiteral("app/core/theme/look.h"), QStringLiteral("#pragma once\n"));
    EXPECT_EQ(findings(), QStringList{QStringLiteral("app/core/theme/look.cpp:3: core includes providers "
                                                     "(app/presentation/providers/holder.h); core may include core, lib")});
}

// A state holder reaches no widget or screen; a widget reaches the holders but no screen; a screen
// reaches both. Each case is one file whose only include is the target.
TEST_F(LayerCheck, AHolderReachesNoWidgetAndAWidgetReachesNoScreen) {
    const QString holder = QStringLiteral("app/presentation/providers/holder.h");
    const QString toast = QStringLiteral("app/presentation/widgets/common/toast.h");
    const QString screen = QStringLiteral("app/presentation/screens/printers/printers_dialog.h");
    for (const QString& target : {holder, toast, screen}) put(target, QStringLiteral("#pragma once\n"));
    const QString fromHolder = QStringLiteral("; providers may include providers, services, domain, data, core, lib");
    const QString fromWidget = QStringLiteral("; widgets may include widgets, providers, services, domain, data, core, lib");
    struct Case {
        QString file;
        QString target;
        QString finding;  // empty: allowed
    };
    // The cases with a finding have to stand in path order, because the expected list is built in
    // this order while the check reports sorted paths.
    const QList<Case> cases{
        {QStringLiteral("app/presentation/providers/holder.cpp"), toast,
         QStringLiteral("app/presentation/providers/holder.cpp:1: providers includes widgets (%1)").arg(toast) + fromHolder},
        {QStringLiteral("app/presentation/providers/openers.cpp"), screen,
         QStringLiteral("app/presentation/providers/openers.cpp:1: providers includes presentation (%1)").arg(screen) + fromHolder},
        {QStringLiteral("app/presentation/screens/home/home_tabs.cpp"), holder, {}},
        {QStringLiteral("app/presentation/screens/home/home_toast.cpp"), toast, {}},
        {QStringLiteral("app/presentation/widgets/common/toast.cpp"), holder, {}},
        {QStringLiteral("app/presentation/widgets/ticket_panel/panel.cpp"), screen,
         QStringLiteral("app/presentation/widgets/ticket_panel/panel.cpp:1: widgets includes presentation (%1)").arg(screen) +
             fromWidget},
        {QStringLiteral("app/presentation/widgets/ticket_panel/toast_row.cpp"), toast, {}},
    };
    QStringList expected;
    for (const Case& c : cases) {
        // Dropping the four characters of "app/" gives the name as it is written from the app
        // root, such as "presentation/providers/holder.h".
        put(c.file, QStringLiteral("#include \"%1\"\n").arg(c.target.mid(4)));
        if (!c.finding.isEmpty()) expected << c.finding;
    }
    EXPECT_EQ(findings(), expected);
}

TEST_F(LayerCheck, DownwardOwnAndOutsideIncludesPass) {
    put(QStringLiteral("lib/state/provider.h"), QStringLiteral("#pragma once\n"));
    // "provider.h" is found beside the including file and lies in the same layer, while <QString>
    // leads to no file of the tree.
    put(QStringLiteral("lib/state/state.cpp"), QStringLiteral("#include \"provider.h\"\n#include <QString>\n"));
    put(QStringLiteral("app/core/utils/clock.h"), QStringLiteral("#include \"state/provider.h\"\n"));
    put(QStringLiteral("app/domain/fiscal/rules.h"), QStringLiteral("#pragma once\n"));
    put(QStringLiteral("app/services/printing/receipt.cpp"),
        QStringLiteral("#include \"receipt.h\"\n#include \"domain/fiscal/rules.h\"\n#include \"receipt.moc\"\n"));
    put(QStringLiteral("app/services/printing/receipt.h"), QStringLiteral("#include <state/provider.h>\n"));
    put(QStringLiteral("app/app.h"), QStringLiteral("#pragma once\n"));
    put(QStringLiteral("app/app.cpp"), QStringLiteral("#include \"app.h\"\n#include \"services/printing/receipt.h\"\n"));
    // "app.h" is not beside host/main.cpp, and the bare-name search is not open to host/. It is
    // found as app/app.h through the first root, in a layer that host may include.
    put(QStringLiteral("host/main.cpp"), QStringLiteral("#include \"app.h\"\n#include <memory>\n"));
    EXPECT_EQ(findings(), QStringList{});
}

TEST_F(LayerCheck, IncludesThatGoUpAnotherWay) {
    put(QStringLiteral("app/services/storage/boxes.h"), QStringLiteral("#pragma once\n"));
    put(QStringLiteral("app/domain/tickets/runners.h"), QStringLiteral("#pragma once\n"));
    // A bare name found through another folder of app/, an angle include and a relative path.
    put(QStringLiteral("app/data/local/tickets.cpp"), QStringLiteral("#include \"boxes.h\"\n"));
    put(QStringLiteral("app/data/local/products.cpp"), QStringLiteral("#include <domain/tickets/runners.h>\n"));
    put(QStringLiteral("app/data/local/printers.cpp"), QStringLiteral("#include \"../../services/storage/boxes.h\"\n"));
    put(QStringLiteral("app/domain/tickets/runners.cpp"), QStringLiteral("#include \"services/storage/boxes.h\"\n"));
    // The host may reach the app layer but not what lies under it, so this is refused although the
    // include goes downward.
    put(QStringLiteral("host/main.cpp"), QStringLiteral("#include \"domain/tickets/runners.h\"\n"));
    // Has no include at all; the finding comes from its folder, which no row of the table holds.
    put(QStringLiteral("app/tools/probe.cpp"), QStringLiteral("int main() {}\n"));
    const QString data = QStringLiteral("; data may include data, core, lib");
    // Expected in path order and not in the order of writing: printers, products, then tickets.
    EXPECT_EQ(findings(),
              (QStringList{
                  QStringLiteral("app/data/local/printers.cpp:1: data includes services (app/services/storage/boxes.h)") + data,
                  QStringLiteral("app/data/local/products.cpp:1: data includes domain (app/domain/tickets/runners.h)") + data,
                  QStringLiteral("app/data/local/tickets.cpp:1: data includes services (app/services/storage/boxes.h)") + data,
                  QStringLiteral("app/domain/tickets/runners.cpp:1: domain includes services (app/services/storage/boxes.h); "
                                 "domain may include domain, data, core, lib"),
                  QStringLiteral("app/tools/probe.cpp: in no layer of the table"),
                  QStringLiteral("host/main.cpp:1: host includes domain (app/domain/tickets/runners.h); "
                                 "host may include host, app, lib"),
              }));
}

TEST_F(LayerCheck, PrivateQmlStaysInItsScreen) {
    put(QStringLiteral("app/presentation/screens/shift/_CountRow.qml"), QStringLiteral("Item {}\n"));
    // Lies one folder deeper than the private file but under the same screen, so naming it is
    // allowed.
    put(QStringLiteral("app/presentation/screens/shift/close/CloseShiftDialog.qml"),
        QStringLiteral("Loader { source: \"_CountRow.qml\" }\n"));
    put(QStringLiteral("app/presentation/screens/reports/ReportsScreen.qml"),
        QStringLiteral("Item {\n    // not _CountRow.qml: a comment\n    Loader { source: \"qrc:/qt/qml/Quenla/_CountRow.qml\" }\n}\n"));
    put(QStringLiteral("app/presentation/widgets/common/AppRow.qml"), QStringLiteral("Loader { source: \"My_CountRow.qml\" }\n"));
    EXPECT_EQ(findings(), QStringList{QStringLiteral("app/presentation/screens/reports/ReportsScreen.qml:3: names _CountRow.qml, "
                                                     "private to app/presentation/screens/shift/")});
}

// What a failed change means, and the keys of the changes whose outcome is unsettled, are the
// data layer's: no screen, widget or holder sends a change or reads a failed request itself.
QStringList changeDecisionsIn(const QString& root) {
    static const QRegularExpression include(QStringLiteral(
        "^\\s*#\\s*include\\s*[\"<](core/errors/failed_request\\.h|core/network/change_road\\.h|data/datasources/local/retry_keys\\.h)[\">]"));
    // The word boundaries let through longer identifiers that merely contain one of these names.
    static const QRegularExpression call(
        QStringLiteral("\\b(failedRequestOf|answeredStatusOf|retryAfterOf|reachedNothing|linkBroke|sendChange|RetryKeys)\\b"));
    QStringList findings;
    const QDir base(root);
    QDirIterator it(root + QStringLiteral("/app/presentation"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext()) paths << base.relativeFilePath(it.next());
    // A directory iterator promises no order, and the test below compares the findings as a list.
    paths.sort();
    for (const QString& path : std::as_const(paths)) {
        QFile file(root + u'/' + path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Cuts the line at the first "//", so a name mentioned in a line comment does not
            // count. This also cuts at slashes inside a string.
            const QString code = lines.at(i).section(QStringLiteral("//"), 0, 0);
            // A line gives at most one finding: an include is tried first, and otherwise the first
            // of the names is reported.
            if (const QRegularExpressionMatch m = include.match(code); m.hasMatch())
                findings << QStringLiteral("%1:%2: includes %3").arg(path).arg(i + 1).arg(m.captured(1));
            else if (const QRegularExpressionMatch c = call.match(code); c.hasMatch())
                findings << QStringLiteral("%1:%2: %3").arg(path).arg(i + 1).arg(c.captured(1));
        }
    }
    return findings;
}

TEST(Layers, NoScreenOrHolderDecidesWhatAFailedChangeMeans) {
    const QStringList findings = changeDecisionsIn(test::sourceDir());
    EXPECT_TRUE(findings.isEmpty()) << "the data layer says what a failed change means:\n" << findings.join(u'\n').toStdString();
}

TEST_F(LayerCheck, AHolderThatReadsAFailedChangeItselfIsNamed) {
    put(QStringLiteral("app/presentation/providers/cash_provider.cpp"),
        QStringLiteral("#include \"core/errors/failed_request.h\"\n// failedRequestOf in a comment\nif (failedRequestOf(e) == x) {}\n"));
    put(QStringLiteral("app/presentation/widgets/dialog.cpp"), QStringLiteral("const RetryKeys keys(k);\n"));
    // The same call as in the holder, but outside app/presentation, so it must not appear in the
    // result.
    put(QStringLiteral("app/data/repositories/cash.cpp"), QStringLiteral("if (failedRequestOf(e) == x) {}\n"));
    EXPECT_EQ(changeDecisionsIn(_dir.path()),
              (QStringList{QStringLiteral("app/presentation/providers/cash_provider.cpp:1: includes core/errors/failed_request.h"),
                           QStringLiteral("app/presentation/providers/cash_provider.cpp:3: failedRequestOf"),
                           QStringLiteral("app/presentation/widgets/dialog.cpp:1: RetryKeys")}));
}

}  // namespace
}  // namespace quenla
