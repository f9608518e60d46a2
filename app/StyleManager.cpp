/*
 * Finds the visual styles among the program's resources: INI files ending in .style under
 * :/styles, each with a Style/Name, a Style/Base naming a Qt style, and Active/ and Disabled/
 * colours per palette role. Both public calls register the resources first, then read the files in
 * name order. TrySetStyle applies the first file whose name matches, ignoring case.
 */
#include "app/StyleManager.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

// The styles are carried in this library; a static library's resources are
// registered only when asked for, outside any namespace.
static void RegisterStyleResources() {
    // The lambda runs once, on the first call, as the initialiser of a function-local static;
    // later calls only read the flag.
    static const bool registered = [] {
        Q_INIT_RESOURCE(styles);
        return true;
    }();
    (void)registered;
}

namespace quorvel {
namespace {

const QString kStyleFolder = QStringLiteral(":/styles");

// The style files, found by their ending: a name filter would be turned into
// a regular expression, and compiling one costs more at start-up than the
// whole style file takes to read.
QStringList StyleFiles() {
    QStringList files = QDir(kStyleFolder).entryList(QDir::Files, QDir::Name);
    files.removeIf([](const QString& file) {
        return !file.endsWith(QLatin1String(".style"), Qt::CaseInsensitive);
    });
    return files;
}

struct TRoleKey {
    QPalette::ColorRole role;
    const char* key;
};

constexpr TRoleKey kRoleKeys[] = {
    {QPalette::Window, "Window"},
    {QPalette::WindowText, "WindowText"},
    {QPalette::Base, "Base"},
    {QPalette::AlternateBase, "AlternateBase"},
    {QPalette::Text, "Text"},
    {QPalette::Button, "Button"},
    {QPalette::ButtonText, "ButtonText"},
    {QPalette::BrightText, "BrightText"},
    {QPalette::Light, "Light"},
    {QPalette::Midlight, "Midlight"},
    {QPalette::Mid, "Mid"},
    {QPalette::Dark, "Dark"},
    {QPalette::Shadow, "Shadow"},
    {QPalette::Highlight, "Highlight"},
    {QPalette::HighlightedText, "HighlightedText"},
    {QPalette::ToolTipBase, "ToolTipBase"},
    {QPalette::ToolTipText, "ToolTipText"},
    {QPalette::Link, "Link"},
    {QPalette::PlaceholderText, "PlaceholderText"},
};

QPalette PaletteFrom(QSettings& style) {
    QPalette palette;
    for (const TRoleKey& entry : kRoleKeys) {
        // An Active colour is set for every colour group, so the Disabled entry set just after
        // overrides the disabled group alone; a missing or unparseable key gives an invalid
        // colour, and the default palette's colour for that role stays.
        const QColor color(style.value(QStringLiteral("Active/") + entry.key).toString());
        if (color.isValid()) {
            palette.setColor(QPalette::All, entry.role, color);
        }
        const QColor disabled(style.value(QStringLiteral("Disabled/") + entry.key).toString());
        if (disabled.isValid()) {
            palette.setColor(QPalette::Disabled, entry.role, disabled);
        }
    }
    return palette;
}

void ShowStyleNotFound(const QString& name) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                    QStringLiteral("Style '%1' not found").arg(name), QMessageBox::NoButton);
    QPushButton* close = box.addButton(QStringLiteral("&Close"), QMessageBox::RejectRole);
    box.setDefaultButton(close);
    box.setEscapeButton(close);
    box.exec();
}

} // namespace

QStringList TStyleManager::StyleNames() {
    RegisterStyleResources();
    QStringList names;
    for (const QString& file : StyleFiles()) {
        QSettings style(kStyleFolder + '/' + file, QSettings::IniFormat);
        // A file without Style/Name still adds an entry, an empty string, so the list has one name
        // per file.
        names << style.value(QStringLiteral("Style/Name")).toString();
    }
    return names;
}

bool TStyleManager::TrySetStyle(const QString& name, bool showErrorDialog) {
    RegisterStyleResources();
    for (const QString& file : StyleFiles()) {
        QSettings style(kStyleFolder + '/' + file, QSettings::IniFormat);
        // Where two files carry the same name, the first in name order wins.
        if (style.value(QStringLiteral("Style/Name"))
                .toString()
                .compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // An unknown or empty base leaves the current style in place; the palette below is applied
        // either way.
        if (QStyle* base =
                QStyleFactory::create(style.value(QStringLiteral("Style/Base")).toString())) {
            QApplication::setStyle(base);
        }
        QApplication::setPalette(PaletteFrom(style));
        return true;
    }
    if (showErrorDialog) {
        ShowStyleNotFound(name);
    }
    return false;
}

} // namespace quorvel
