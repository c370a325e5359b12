#pragma once
// The application's login screens' models and its paired-devices model, as the central model's
// factory parts. The application installs them; a model built without them (tests of other areas,
// previews) has none of these models.

namespace zentrova::app {

struct ZentrovaModelParts;

/// Fills the three factory parts that are still empty with the real models' factories.
void installAccountModelFactories(ZentrovaModelParts& parts);

/// Fills the keychain parts that are still empty (the account secret and the device id): in a test
/// process (`testProcess`) with stores in process memory, which the keychain guard has nothing to
/// refuse in; outside one with the keychain's items.
void installKeychainStores(ZentrovaModelParts& parts, bool testProcess);

} // namespace zentrova::app
