/*
 * Turns program resource addresses into embedded resource paths and loads font families from
 * embedded files or whole folders. It also adds fonts to a dictionary as entries made on first
 * look-up. LoadFontFamily maps the address, registers each file through a per-process cache, then
 * chooses which family to return.
 */
#include "ui/LookResources.h"

#include "support/Log.h"

#include <QDir>
#include <QFontDatabase>
#include <QHash>

namespace twk::ui {

namespace {

// Families each embedded font file registered, so a file is added to the font database once.
QStringList RegisterFontFile(const QString& path) {
    // Failures are cached as well: a path that could not be added maps to an empty list, so it is
    // attempted and warned about only once.
    static QHash<QString, QStringList> registered;
    const auto it = registered.constFind(path);
    if (it != registered.constEnd()) {
        return *it;
    }
    const int id = QFontDatabase::addApplicationFont(path);
    QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (id < 0) {
        Log::Warning("Could not load font file {Path}", path.toStdString());
    }
    registered.insert(path, families);
    return families;
}

} // namespace

QString ResourcePathOf(const QString& address) {
    static const QString scheme = QStringLiteral("avares://");
    if (!address.startsWith(scheme)) {
        return address;
    }
    const qsizetype slash = address.indexOf(u'/', scheme.size());
    return slash < 0 ? QStringLiteral(":/") : u':' + address.mid(slash);
}

FontFamily LoadFontFamily(const QString& reference) {
    const qsizetype hash = reference.lastIndexOf(u'#');
    const QString wanted = hash < 0 ? QString() : reference.mid(hash + 1);
    const QString path = ResourcePathOf(hash < 0 ? reference : reference.left(hash));

    QStringList carried;
    if (path.endsWith(u'/')) {
        const QDir folder(path);
        for (const QString& file :
             folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name)) {
            carried += RegisterFontFile(folder.filePath(file));
        }
    } else {
        carried = RegisterFontFile(path);
    }
    // The requested family wins when any loaded file carries it. Otherwise a single file gives its
    // first family, whatever name followed '#', while a folder gives nothing back. That case, and
    // a file that failed to load, end in the warning and return the requested name.
    if (!wanted.isEmpty() && carried.contains(wanted)) {
        return {wanted};
    }
    if (!carried.isEmpty() && !path.endsWith(u'/')) {
        return {carried.first()};
    }
    Log::Warning("No font family {Family} in {Path}", wanted.toStdString(), path.toStdString());
    return {wanted};
}

void AddFontResource(ResourceDictionary& dictionary, const QString& key, const QString& reference) {
    dictionary.AddDeferred(
        key, [reference](const IServiceProvider&) { return QVariant::fromValue(LoadFontFamily(reference)); });
}

} // namespace twk::ui
