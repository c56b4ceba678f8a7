#pragma once
// Where the archive goes unless the user says otherwise: the user's Desktop folder.
#include <QString>

QString DefaultArchiveFolder();
QString DefaultArchivePath(); // <Desktop>/OrvaneSupportReport.zip
