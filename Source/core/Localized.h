#pragma once
// Texts behind string ids, through Qt's id-based translation (qtTrId). The English
// catalogue is compiled in and installed as the application's translator.
#include <string>
#include <string_view>

class QCoreApplication;

// Installs the English catalogue (once per application).
void InstallEnglishCatalogue(QCoreApplication& application);

// The text of the id; the id itself when no catalogue knows it.
std::string Localized(std::string_view id);
