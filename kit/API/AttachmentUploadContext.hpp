#pragma once
// Whether the running request belongs to an attachment submission. The relay client reads it when a
// request starts (before its first suspension) and carries the answer through that request, its
// shared fetch included; a submission binds it around the call that starts the request.

namespace zentrova::kit {

struct AttachmentUploadContext {
    /// False unless a Binding is alive on the calling thread.
    static bool submitting();

    class Binding {
    public:
        explicit Binding(bool value);
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;
        ~Binding();

    private:
        bool previous_;
    };
};

} // namespace zentrova::kit
