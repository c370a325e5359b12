/*
 * Holds the outcome of explaining a call as a plain value, and ties both of its enums to
 * compile-time tables of their text names. A default-built value is an unknown operation of normal
 * risk with empty text, so whoever builds one has to supply the sentence. Later changes go through
 * withText and with, each of which replaces one field in a copy: a new sentence keeps the risk and
 * code, and a new grade keeps the sentence.
 */
#pragma once
// A pending tool call explained for the person who approves it: one plain sentence in the interface
// language, a risk grade and a language-independent code of the kind of action.

#include "platform/WireEnum.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

// An aggregate without constructors, so positional initialisers depend on the field order text,
// risk, code.
struct ApprovalExplanation {
    // Listed from mildest to gravest, so the built-in comparison agrees with the weight of the
    // grades: Risk::caution < Risk::danger holds.
    enum class Risk { normal, caution, danger };
    static constexpr auto riskNames =
        platform::makeWireTable<Risk>(std::pair{Risk::normal, "normal"}, std::pair{Risk::caution, "caution"},
                                      std::pair{Risk::danger, "danger"});

    // An explanation carries exactly one code, so narrow cases stand beside wide ones: a caller
    // interested in pushes has to match gitForcePush as well as gitPush. A new enumerator also
    // needs its row in codeNames, and the asserted count of 48 has to rise with it.
    enum class Code {
        runCommand,
        runTests,
        runAsAdministrator,
        changePermissions,
        createFolder,
        changeDirectory,
        viewFile,
        viewDirectory,
        download,
        installDependencies,
        buildProject,
        startServices,
        stopServices,
        gitHardReset,
        gitForcePush,
        gitDeleteRemoteBranch,
        gitPush,
        gitDeleteBranch,
        gitListBranches,
        gitStatus,
        gitDiff,
        gitLog,
        gitCommit,
        gitPull,
        gitFetch,
        gitClone,
        gitSwitchBranch,
        gitMerge,
        gitStash,
        gitStage,
        removeFiles,
        deleteFiles,
        editFiles,
        moveFile,
        renameFile,
        readFiles,
        findFiles,
        listDirectory,
        searchContent,
        accessNetwork,
        searchWeb,
        approvePlan,
        answerQuestion,
        updateTodo,
        organizeThoughts,
        switchMode,
        callTool,
        unknownOperation,
    };
    /// The raw value of every code is its case name.
    static constexpr auto codeNames = platform::makeWireTable<Code>(
        std::pair{Code::runCommand, "runCommand"}, std::pair{Code::runTests, "runTests"},
        std::pair{Code::runAsAdministrator, "runAsAdministrator"},
        std::pair{Code::changePermissions, "changePermissions"},
        std::pair{Code::createFolder, "createFolder"}, std::pair{Code::changeDirectory, "changeDirectory"},
        std::pair{Code::viewFile, "viewFile"}, std::pair{Code::viewDirectory, "viewDirectory"},
        std::pair{Code::download, "download"}, std::pair{Code::installDependencies, "installDependencies"},
        std::pair{Code::buildProject, "buildProject"}, std::pair{Code::startServices, "startServices"},
        std::pair{Code::stopServices, "stopServices"}, std::pair{Code::gitHardReset, "gitHardReset"},
        std::pair{Code::gitForcePush, "gitForcePush"},
        std::pair{Code::gitDeleteRemoteBranch, "gitDeleteRemoteBranch"}, std::pair{Code::gitPush, "gitPush"},
        std::pair{Code::gitDeleteBranch, "gitDeleteBranch"},
        std::pair{Code::gitListBranches, "gitListBranches"}, std::pair{Code::gitStatus, "gitStatus"},
        std::pair{Code::gitDiff, "gitDiff"}, std::pair{Code::gitLog, "gitLog"},
        std::pair{Code::gitCommit, "gitCommit"}, std::pair{Code::gitPull, "gitPull"},
        std::pair{Code::gitFetch, "gitFetch"}, std::pair{Code::gitClone, "gitClone"},
        std::pair{Code::gitSwitchBranch, "gitSwitchBranch"}, std::pair{Code::gitMerge, "gitMerge"},
        std::pair{Code::gitStash, "gitStash"}, std::pair{Code::gitStage, "gitStage"},
        std::pair{Code::removeFiles, "removeFiles"}, std::pair{Code::deleteFiles, "deleteFiles"},
        std::pair{Code::editFiles, "editFiles"}, std::pair{Code::moveFile, "moveFile"},
        std::pair{Code::renameFile, "renameFile"}, std::pair{Code::readFiles, "readFiles"},
        std::pair{Code::findFiles, "findFiles"}, std::pair{Code::listDirectory, "listDirectory"},
        std::pair{Code::searchContent, "searchContent"}, std::pair{Code::accessNetwork, "accessNetwork"},
        std::pair{Code::searchWeb, "searchWeb"}, std::pair{Code::approvePlan, "approvePlan"},
        std::pair{Code::answerQuestion, "answerQuestion"}, std::pair{Code::updateTodo, "updateTodo"},
        std::pair{Code::organizeThoughts, "organizeThoughts"}, std::pair{Code::switchMode, "switchMode"},
        std::pair{Code::callTool, "callTool"}, std::pair{Code::unknownOperation, "unknownOperation"});

    /// The sentence, already localised.
    std::string text;
    // Until a grade is set, isDangerous() answers false.
    Risk risk = Risk::normal;
    // Set explicitly because a zero-initialised Code would be the first enumerator, runCommand,
    // and would claim an action that nobody had recognised.
    Code code = Code::unknownOperation;

    // Only the top grade counts, so caution gives false. This static form tests a bare grade
    // without an explanation around it.
    static constexpr bool isDangerous(Risk r) { return r == Risk::danger; }
    bool isDangerous() const { return isDangerous(risk); }

    /// A copy whose text is `newText` trimmed, when it is present and not blank; else this one.
    ApprovalExplanation withText(const std::optional<std::string>& newText) const;
    // Overwrites the grade and doesn't keep the higher of the two: with(Risk::normal) on a danger
    // explanation gives normal.
    ApprovalExplanation with(Risk newRisk) const;

    // The sentence takes part, so one call explained in two languages can compare unequal although
    // risk and code agree; compare `code` to match the kind of action.
    friend bool operator==(const ApprovalExplanation&, const ApprovalExplanation&) = default;
};

} // namespace zentrova::kit
