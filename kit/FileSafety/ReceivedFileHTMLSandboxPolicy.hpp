#pragma once
// What a received page shown on the phone may do; every received page is shown `sandboxed`.

namespace zentrova::kit {

struct ReceivedFileHTMLSandboxPolicy {
    bool allowsScripts = false;
    bool allowsRemoteLoads = false;
    /// Relative references may load files received in the same set (see resolveAsset).
    bool allowsSameSetRelativeAssets = true;
    bool allowsAbsolutePaths = false;

    static constexpr ReceivedFileHTMLSandboxPolicy sandboxed() { return {false, false, true, false}; }

    friend bool operator==(const ReceivedFileHTMLSandboxPolicy&,
                           const ReceivedFileHTMLSandboxPolicy&) = default;
};

} // namespace zentrova::kit
