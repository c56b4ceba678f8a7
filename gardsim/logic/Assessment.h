#pragma once
// The assessment exchange from the server's side: the requirement document and its
// two-layer encipherment, and the reading of the report that comes back.
#include "logic/Bytes.h"
#include "logic/Json.h"
#include "logic/Scenario.h"

#include <optional>
#include <string>
#include <vector>

namespace gardsim {

// The XML requirement document; "{today}" in check values becomes `today`.
std::string RequirementDocument(const AssessmentSpec& assessment, const std::string& today);

struct EncipheredSoftwareList {
    std::string ref;   // "X-Velgano-Ref": Base64 of the derived key under the software-list key
    std::string list;  // "X-Velgano-DM-Software-List": Base64 of the document under the derived key
};

EncipheredSoftwareList EncipherSoftwareList(const std::string& document, const Bytes& derivedKey,
                                            const Bytes& softwareListKey);

struct ReportedCheck {
    std::string id;
    int status = 0;
};

struct ReportedRequirement {
    std::string id;
    int status = 0;
    std::vector<ReportedCheck> checks;
};

struct AssessmentReport {
    bool readable = false;  // every element where it belongs
    std::vector<std::string> violations;
    std::string text;       // the deciphered XML, when it deciphered at all
    std::string userName;   // entities undone
    std::vector<ReportedRequirement> requirements;
    Json fields;            // for the record
};

// Base64, then RC4 under `key`, then the strict element order.
AssessmentReport ReadAssessmentReport(const std::string& base64, const Bytes& key);

// Adds violations where the report does not answer the requirements that were sent.
void CompareReportWithRequirements(AssessmentReport& report, const AssessmentSpec& assessment);

// Evaluate: every mandatory requirement reported as passed.
bool ReportPasses(const AssessmentReport& report, const AssessmentSpec& assessment);

}  // namespace gardsim
