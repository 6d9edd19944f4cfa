#pragma once
// The language of the editor: the system's own texts are Chinese; every other locale gets the
// English translation compiled at build time. GUI thread, before any window is made.

#include <QLocale>
#include <QString>

class QTranslator;

namespace laneboard {

// Where the compiled translations lie beside the modules (build tree and installed tree alike).
QString translationDir();
// The translator for locale (to install on the application), or null for a Chinese locale or when
// the file is missing from dir.
QTranslator* loadTranslation(const QLocale& locale, const QString& dir);

} // namespace laneboard
