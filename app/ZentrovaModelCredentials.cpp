/*
 * Keeps the sign-in state stored under peltoHomeURL_ and the model's fields in step. Loading takes
 * a public key from the stored key block, or derives one from the stored secret, and sets the
 * fingerprint, the paired flag and the pairing date from it; the local database is then opened or
 * closed to match. Writing builds the new credentials in memory, takes a snapshot of both files,
 * writes the settings and then the access key, and puts the snapshot back if a write throws.
 * Loading and writing must run on the model's executor.
 */
#include "app/Account/DevicesModel.hpp"
#include "app/Account/StoredCredentials.hpp"
#include "app/Localization/AppResources.hpp"
#include "app/ZentrovaModel.hpp"
#include "kit/Credentials/Credentials.hpp"
#include "kit/Crypto/AccountKeys.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DerivedSessionKey.hpp"
#include "kit/Crypto/PrivateFile.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "store/Conversation/KXStoreProvider.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace zentrova::app {

namespace fs = std::filesystem;
using platform::Json;

namespace {

/// The bytes of standard base64, nothing when it does not decode.
std::optional<platform::Bytes> decodedBase64(const std::string& text) {
    try {
        return kit::Base64Coding::decode(text);
    } catch (const kit::Base64CodingError&) {
        return std::nullopt;
    }
}

/// The file's contents; nothing when it is missing or cannot be read.
std::optional<std::string> readQuietly(const fs::path& file) {
    try {
        return platform::Files::read(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// When the file came into being (its birth time where the file system keeps one, else its last
/// change: every write replaces the file, so both tell when this computer was paired).
std::optional<platform::Clock::WallTime> creationDate(const fs::path& file) {
    struct statx attributes {};
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &attributes) != 0)
        return std::nullopt;
    // The kernel sets the birth-time bit in stx_mask only when the file system supplied one, so
    // the mask decides which stamp is valid, not the request flags above.
    const auto& stamp =
        (attributes.stx_mask & STATX_BTIME) != 0 ? attributes.stx_btime : attributes.stx_mtime;
    return platform::Clock::WallTime(std::chrono::duration_cast<platform::Clock::WallTime::duration>(
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

std::string upperHex(platform::ByteView bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (auto byte : bytes) {
        // The high half of the byte goes first: 0x3A gives "3" and then "A", so the result is
        // twice as long as the input.
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

} // namespace

void ZentrovaModel::loadCredentials() {
    platform::MainQueue::assertCurrent(modelExecutor());
    // The fields are cleared before anything is read, so the early return below leaves the model
    // unpaired instead of showing the previous account.
    credentialsExist_.set(false);
    accountFingerprint_.set({});
    boundSince_.set(std::nullopt);
    // Signed out (a sign-out, an unpair), the guide's later steps no longer hold: it goes back to the
    // pairing step, whose card signs in again, rather than reopening on "手机已绑定这台电脑".
    auto pairingAgainIfSignedOut = [this] {
        // A flow at the pairing step or before it is left alone, as is one whose credentials
        // loaded; only a later step is moved back. It must therefore be called after
        // credentialsExist_ has its final value.
        OnboardingFlow flow = onboarding_.peek();
        if (credentialsExist_.peek() ||
            OnboardingSteps::rawValue(flow.step) <= OnboardingSteps::rawValue(OnboardingStep::pairing))
            return;
        flow.step = OnboardingStep::pairing;
        onboarding_.set(flow);
    };

    const fs::path accessKey = peltoHomeURL_ / StoredCredentials::fileName;
    const fs::path settings = peltoHomeURL_ / StoredSettings::fileName;
    kit::PrivateFile::tighten(accessKey);
    kit::PrivateFile::tighten(settings);

    auto text = readQuietly(accessKey);
    auto stored = text ? StoredCredentials::decode(*text) : std::nullopt;
    if (!stored) {
        // Missing, unreadable and undecodable credentials all end here. The store is closed as
        // well, so the previous account's database does not stay open; machineID_ keeps its value
        // on this path.
        storeProvider().close();
        pairingAgainIfSignedOut();
        return;
    }

    std::optional<platform::Bytes> publicKey;
    // The key block is preferred because it already holds the public key. A key that does not
    // decode or is not 32 bytes long is ignored, and the stored secret gets its turn.
    if (stored->encryption) {
        if (auto key = decodedBase64(stored->encryption->publicKey); key && key->size() == 32)
            publicKey = std::move(key);
    }
    if (!publicKey && stored->secret) {
        if (auto secret = decodedBase64(*stored->secret)) {
            try {
                publicKey = kit::AccountKeys(*secret).contentPublicKey();
            } catch (const std::exception&) {
                // Not an account secret: not paired.
            }
            // This also runs after a failed derivation, because the catch above does not leave the
            // block.
            std::fill(secret->begin(), secret->end(), std::uint8_t{0});
        }
    }
    // Credentials that decode but yield no public key leave the flag false and the fingerprint
    // empty, which makes syncLocalDatabase below close the store. With a key, its first 8 bytes
    // become 16 hex digits.
    if (publicKey) {
        accountFingerprint_.set(upperHex(platform::ByteView(*publicKey).first(8)));
        credentialsExist_.set(true);
        boundSince_.set(creationDate(accessKey));
    }

    // An unreadable or undecodable settings file leaves machineID_ as it was, while a decoded file
    // without an id empties it.
    if (auto settingsText = readQuietly(settings)) {
        if (auto decoded = StoredSettings::decode(*settingsText))
            machineID_.set(decoded->machineId.value_or(std::string{}));
    }
    // This has to follow the assignments above, since it chooses between open and close by the
    // paired flag and the fingerprint.
    syncLocalDatabase();
    pairingAgainIfSignedOut();
}

// Stores a login on disk and throws if that fails, after putting the earlier files back. Of the
// model's fields only machineID_ can change here; the paired flag, the fingerprint and the date
// are set by loadCredentials.
void ZentrovaModel::writeCredentials(const kit::Credentials& credentials) {
    platform::MainQueue::assertCurrent(modelExecutor());
    kit::PrivateFile::ensurePrivateDirectory(peltoHomeURL_, true);

    const fs::path accessKey = peltoHomeURL_ / StoredCredentials::fileName;
    auto currentText = readQuietly(accessKey);
    auto current = currentText ? StoredCredentials::decode(*currentText) : std::nullopt;

    const platform::ByteView secret = platform::bytesOf(credentials.secret);
    const kit::AccountKeys keys(secret);

    // Only the token is filled in at first. One of the two branches below then adds either the key
    // block or the secret, so the written file does not hold both.
    StoredCredentials next{.token = credentials.token, .secret = std::nullopt, .encryption = std::nullopt};
    bool sameAccount = false;
    std::optional<platform::Bytes> currentPublicKey;
    std::optional<platform::Bytes> currentMachineKey;
    if (current && current->encryption) {
        currentPublicKey = decodedBase64(current->encryption->publicKey);
        currentMachineKey = decodedBase64(current->encryption->machineKey);
    }
    // The stored block is reused only if the new secret owns its public key and its machine key
    // decodes to 32 bytes. Anything else is written in the secret form.
    if (currentPublicKey && keys.ownsContentPublicKey(*currentPublicKey) && currentMachineKey &&
        currentMachineKey->size() == 32) {
        // The same account with this computer's key block: keep the block, renew the session root.
        auto sessionRoot = kit::DerivedSessionKey::sessionRoot(secret, 1);
        next.encryption = StoredEncryption{.publicKey = current->encryption->publicKey,
                                           .machineKey = current->encryption->machineKey,
                                           .sessionRoot = kit::Base64Coding::encode(sessionRoot),
                                           .kver = 1};
        std::fill(sessionRoot.begin(), sessionRoot.end(), std::uint8_t{0});
        sameAccount = true;
    } else {
        next.secret = kit::Base64Coding::encode(secret);
        if (current && !current->encryption && current->secret) {
            auto currentSecret = decodedBase64(*current->secret);
            // The sizes are compared first because std::equal reads secret.size() bytes from the
            // second buffer without knowing where it ends. If the current file has a key block
            // that was not reused, this comparison is skipped and the login counts as another
            // account.
            sameAccount = currentSecret && platform::ByteView(*currentSecret).size() == secret.size() &&
                          std::equal(secret.begin(), secret.end(), currentSecret->begin());
            if (currentSecret)
                std::fill(currentSecret->begin(), currentSecret->end(), std::uint8_t{0});
        }
    }
    // Encoding comes before the snapshot and the writes, so an exception here leaves both files
    // and machineID_ untouched.
    const std::string encoded = next.encode();

    // Both files change together or not at all: a half-written login would leave the daemon the old
    // pairing without its machine id, or new files it starts on.
    const auto snapshot = snapshotCredentialFiles();
    try {
        // A machine id belongs to one account. Emptying it makes known empty below, and
        // persistSettings then erases the stored id without adding one.
        if (!sameAccount)
            machineID_.set({});
        const auto& known = machineID_.peek();
        persistSettings(known.empty() ? std::nullopt : std::optional<std::string>(known), serverURL_,
                        !sameAccount);
        writeCredentialFile(accessKey, encoded);
    } catch (...) {
        restoreCredentialFiles(snapshot);
        throw;
    }
}

// Merges the server address and the machine id into the existing settings object, so its other
// keys survive. A file that is missing, unreadable or not a JSON object is replaced by a new
// object.
void ZentrovaModel::persistSettings(const std::optional<std::string>& knownMachineID,
                                    const platform::Url& url, bool clearMachineIdentity) {
    platform::MainQueue::assertCurrent(modelExecutor());
    const fs::path settings = peltoHomeURL_ / StoredSettings::fileName;
    Json object = Json::object();
    if (auto text = readQuietly(settings)) {
        if (auto parsed = platform::json::tryParse(*text); parsed && parsed->is_object())
            object = std::move(*parsed);
    }
    object["serverUrl"] = url.string();
    // The erasing comes before the check for an existing id, so a caller that clears the identity
    // and also passes an id gets the passed one written.
    if (clearMachineIdentity) {
        object.erase("machineId");
        object.erase("machineIdConfirmedByServer");
    }
    // The daemon's own machine id is never overwritten here.
    if (!object.contains("machineId") && knownMachineID && !knownMachineID->empty())
        object["machineId"] = *knownMachineID;
    writeCredentialFile(settings, platform::json::writePretty(object));
}

// Shows the first eight digits in two groups: "A1B2C3D4E5F60718" becomes "A1B2·C3D4". A shorter
// value, such as the empty one when unpaired, is returned whole.
std::string ZentrovaModel::accountFingerprintDisplay() const {
    const std::string& fingerprint = accountFingerprint_.get();
    if (fingerprint.size() < 8)
        return fingerprint;
    return fingerprint.substr(0, 4) + "·" + fingerprint.substr(4, 4);
}

// True only when the devices model exists and has answered no. An answer not known yet gives
// false.
bool ZentrovaModel::noPhoneSignedIn() const {
    return devicesModel_ && devicesModel_->phoneSignedIn() == std::optional<bool>(false);
}

std::string ZentrovaModel::boundDaysText() const {
    const auto& since = boundSince_.get();
    if (!since)
        return {};
    // Whole 24-hour spans are counted, not calendar dates: 23 hours give 0 and read as today, 49
    // hours give 2. A start that lies in the future gives a negative count and also reads as
    // today.
    const auto days = std::chrono::floor<std::chrono::days>(modelClock().now() - *since).count();
    if (days < 1)
        return AppResources::tr("今天绑定");
    return AppResources::tr("已绑定 %lld 天", {static_cast<long long>(days)});
}

void ZentrovaModel::syncLocalDatabase() {
    auto& provider = storeProvider();
    if (credentialsExist_.peek() && !accountFingerprint_.peek().empty()) {
        // The database is chosen by fingerprint and server together, so the same account on
        // another server is opened under a different pair.
        provider.open(accountFingerprint_.peek(), serverURL_.string());
        if (parts_.services.legacyUsageImport || parts_.legacyUsageDirectory)
            importLegacyUsageData(provider.current());
    } else
        provider.close();
}

// Records each file in one of three states: known with its bytes, known to be absent, or unknown
// because reading threw. The restore depends on the difference between the last two.
ZentrovaModel::CredentialFilesSnapshot ZentrovaModel::snapshotCredentialFiles() const {
    auto take = [](const fs::path& file) {
        CredentialFilesSnapshot::File out;
        try {
            out.bytes = platform::Files::read(file);
            out.known = true;
        } catch (const std::exception&) {
            out.known = false;
        }
        return out;
    };
    return {.accessKey = take(peltoHomeURL_ / StoredCredentials::fileName),
            .settings = take(peltoHomeURL_ / StoredSettings::fileName),
            .machineID = machineID_.peek()};
}

void ZentrovaModel::restoreCredentialFiles(const CredentialFilesSnapshot& snapshot) {
    auto put = [this](const fs::path& file, const CredentialFilesSnapshot::File& earlier) {
        // A file whose earlier state could not be read is left as it is; treating it as absent
        // would delete it.
        if (!earlier.known)
            return;
        // Each file has its own try, so a failure on the access key does not keep the settings
        // from being restored.
        try {
            if (earlier.bytes)
                writeCredentialFile(file, *earlier.bytes);
            else
                removeCredentialFile(file);
        } catch (const std::exception&) {
            // Best effort: the login reports its own failure.
        }
    };
    put(peltoHomeURL_ / StoredCredentials::fileName, snapshot.accessKey);
    put(peltoHomeURL_ / StoredSettings::fileName, snapshot.settings);
    machineID_.set(snapshot.machineID);
}

void ZentrovaModel::writeCredentialFile(const fs::path& file, std::string_view bytes) const {
    parts_.credentialFileWriter(file, bytes);
}

void ZentrovaModel::removeCredentialFile(const fs::path& file) const {
    parts_.credentialFileRemover(file);
}

} // namespace zentrova::app
