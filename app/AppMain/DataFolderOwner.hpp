#pragma once
// Whose a data folder is: a start and a look of Zentrova run only on a folder of their own user, and a
// start as root never makes the user's folder its own. The file system's kind decides whether the
// owner it shows means anything; where the kind cannot say, a file made beside the folder does.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zentrova::app {

class DataFolderOwner {
public:
    enum class Verdict {
        /// The folder is this process's user's, or is still to be made where this user may own it.
        users,
        /// `folder` belongs to `owner`, another user, on a file system that keeps owners.
        others,
        /// A look cannot tell without making a file in the data folder: `folder` shows `owner`, and its
        /// file system is of a kind that may show one owner for every file.
        unknown,
    };

    struct Judgement {
        Verdict verdict = Verdict::users;
        /// For `others` and `unknown`: the data folder, or for a folder still to be made the nearest
        /// existing one above it.
        std::filesystem::path folder;
        /// For `others` and `unknown`: the user the file system shows as that folder's owner. Under
        /// `others` that is its owner; under `unknown` perhaps only the one the mount shows for every
        /// file. Nothing for `users`.
        std::optional<uid_t> shownOwner;
    };

    /// Judges the data folder `folder` for a start (`looking` false) or a look. That is another
    /// user's where the folder exists and belongs to another user on a file system that keeps
    /// owners, or, for a start as root (with a user's HOME, as sudo -E leaves it), where the nearest
    /// folder above a data folder still to be made belongs to another user: root would make the
    /// user's folder its own. Any other user makes the data folder where it may (a group's shared
    /// folder included); a shared folder that keeps each user's names apart (sticky, as /tmp is)
    /// belongs to no one here. A start tests the file system with a file it makes in the folder (an
    /// unnamed one where it can); a look makes nothing in the data folder: it judges by the file
    /// system's kind, and where the kind cannot say, by a file it makes and removes beside the folder
    /// on the same file system, else it cannot tell.
    static Judgement judge(const std::filesystem::path& folder, bool looking);

    /// A user's name, or its uid where the password database has none.
    static std::string userName(uid_t uid);
};

} // namespace zentrova::app
