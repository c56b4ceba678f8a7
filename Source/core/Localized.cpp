/*
 * Plugs the compiled-in English catalogue into Qt's id-based translation. A QTranslator subclass
 * answers every lookup from EnglishText with the id as source text, and Localized passes ids
 * through qtTrId. InstallEnglishCatalogue must run first, and it installs at most one live
 * translator.
 */
#include "core/Localized.h"

#include "core/logic/StringCatalogue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

namespace {
// qtTrId asks the translators with the id as the source text and no context.
class EnglishCatalogueTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override {
        Q_UNUSED(context);
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (!sourceText) return {};
        const auto text = EnglishText(sourceText);
        // An id the catalogue lacks gives a null string, and qtTrId then returns the id itself.
        return text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString();
    }
};
}  // namespace

void InstallEnglishCatalogue(QCoreApplication& application) {
    // The QPointer becomes null if the translator is destroyed with its parent application, so a
    // later application gets a new one.
    static QPointer<EnglishCatalogueTranslator> installed;
    if (installed) return;
    installed = new EnglishCatalogueTranslator(&application);
    QCoreApplication::installTranslator(installed);
}

std::string Localized(std::string_view id) {
    // The string_view need not be null-terminated, so it is copied before its c_str is passed on.
    const std::string key(id);
    return qtTrId(key.c_str()).toStdString();
}
