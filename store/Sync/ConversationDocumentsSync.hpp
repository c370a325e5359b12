#pragma once
// Exchanges the conversation-state document and the purge documents of several computers with the
// relay's key-value store in atomic batches: every document that changed in a batch is written in one
// all-or-nothing compare-and-set, so a purge entry never lands without the conversation state it
// belongs to. Purge documents are sealed with each computer's own data key. Touches no local row.

#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/KeyValue/AtomicKeyValueTransport.hpp"
#include "platform/runtime/Async.hpp"
#include "store/Sync/ConvStateDoc.hpp"
#include "store/Sync/MachinePurgeDoc.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::store {

class ConversationDocumentsSync {
public:
    /// One write carries the conversation state and at most this many purge documents.
    static constexpr std::size_t machinesPerBatch = 99;
    static constexpr int attemptsPerBatch = 3;

    struct MachineDocument {
        MachineDocument(MachinePurgeDoc d, platform::Bytes dataKey)
            : document(std::move(d))
            , encryptor(std::make_shared<kit::DataKeySessionEncryptor>(std::move(dataKey))) {}
        MachinePurgeDoc document;
        std::shared_ptr<const kit::DataKeySessionEncryptor> encryptor;
    };

    struct Result {
        ConvStateDoc canonical;
        /// By machine id.
        std::map<std::string, MachinePurgeDoc> machines;
    };

    ConversationDocumentsSync(std::shared_ptr<const kit::AtomicKeyValueTransport> transport,
                              kit::AccountKeys accountKeys);

    /// Batches of 99 computers; only the first batch reads the relay's conversation state in the
    /// earlier format too and always writes it (`importPrevious`). Throws the first reading, opening or
    /// merging error of a batch (nothing of it written), UsagePublishError after three conflicting
    /// writes of one batch, the transport's other errors and CancellationError; batches written before
    /// stay written.
    platform::Async<Result> sync(ConvStateDoc canonical, std::vector<MachineDocument> machines,
                                 bool importPrevious) const;

private:
    platform::Async<Result> syncBatch(ConvStateDoc canonical, std::vector<MachineDocument> machines,
                                      bool importPrevious) const;

    std::shared_ptr<const kit::AtomicKeyValueTransport> transport_;
    kit::AccountKeys keys_;
};

} // namespace zentrova::store
