#pragma once
// What a received page or drawing would do if it were shown.

namespace zentrova::kit {

struct ReceivedFileHTMLInspection {
    bool hasScripts = false;
    bool hasRemoteReferences = false;
    bool hasRelativeReferences = false;
    bool hasMetaRefresh = false;
    bool hasIframe = false;
    bool hasForm = false;

    /// Any flag but relative references: those alone never call for a warning.
    bool requiresSandboxWarning() const {
        return hasScripts || hasRemoteReferences || hasMetaRefresh || hasIframe || hasForm;
    }
    bool isClean() const { return !requiresSandboxWarning(); }

    friend bool operator==(const ReceivedFileHTMLInspection&, const ReceivedFileHTMLInspection&) = default;
};

} // namespace zentrova::kit
