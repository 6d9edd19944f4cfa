/*
 * Picks the translator for the editor's language. A locale whose first UI language starts with
 * "zh" gets none and keeps the built-in texts; any other gets the English file from a folder found
 * relative to the module directory.
 */
#include "host/laneboard/translation.h"

#include "bridge/bgcontext.h"

#include <QDir>
#include <QTranslator>

namespace laneboard {

QString translationDir()
{
    return QDir(QString::fromStdString(bg::moduleDir())).absoluteFilePath("../../../share/zravedit/translations");
}

QTranslator* loadTranslation(const QLocale& locale, const QString& dir)
{
    // The first language the user asked for (LANGUAGE before LC_ALL, LC_MESSAGES and LANG).
    const QStringList languages = locale.uiLanguages();
    // With no UI languages listed, the locale's own name decides.
    const QString first = languages.isEmpty() ? locale.name() : languages.first();
    if (first.startsWith(QLatin1String("zh"), Qt::CaseInsensitive))
        return nullptr;
    auto* translator = new QTranslator;
    // A missing or unreadable file frees the translator and returns null, so the editor stays
    // untranslated.
    if (!translator->load(QStringLiteral("zravedit_en"), dir)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace laneboard
