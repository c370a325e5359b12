#pragma once
// Who wrote a relay row of a session: the phone's user, the computer (agent output, rows taken over
// from the computer's own history, messages typed at the terminal), or nobody can tell (the row does
// not open). The user-data test and the durable commit treat anything not `machine` as user data.

namespace zentrova::kit {

enum class RowAuthor { user, undetermined, machine };

} // namespace zentrova::kit
