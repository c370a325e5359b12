/*
 * Drives DiffCommentsModel through the life of a comment on one small diff: open the editor on a
 * line, save, edit, select, preview, mark as sent, consume and delete. Drafts live in a store that
 * the model shares with the test, so a test can seed it before creating the model or change it
 * later and call reload(). Observers hear which property changed, and the tests also check that
 * nothing is announced when nothing changed. Sent drafts stay in the list but drop out of the
 * pending work.
 */
#include "kit/Comments/DiffCommentsModel.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace zentrova::kit;
using zentrova::platform::InMemoryDefaultsStore;
using Property = DiffCommentsModel::Property;

namespace {

const char* const commentsModelDiff = "diff --git a/src/app.ts b/src/app.ts\n"
                                      "--- a/src/app.ts\n"
                                      "+++ b/src/app.ts\n"
                                      "@@ -3,3 +3,3 @@\n"
                                      " keep\n"
                                      "-old line\n"
                                      "+new line\n"
                                      "+\n";

const char* commentsModelText(const char* chinese, const char* english) {
    return zentrova::domain::ZVLanguage::resolved() == zentrova::domain::ZVLanguage::en ? english : chinese;
}

// Members are initialised in the order they are declared, so defaults must stay above store, whose
// initialiser uses it. The observer captures this, so declare the fixture before the model in a
// test; the model is then destroyed first.
struct CommentsModelFixture {
    zentrova::platform::MainQueue queue;
    InMemoryDefaultsStore defaults;
    std::shared_ptr<DiffCommentDraftStore> store = std::make_shared<DiffCommentDraftStore>(
        DiffCommentSessionKey{{"a", "s", "m", "w"}, "session"}, defaults);
    std::vector<Property> heard;

    // The observer is added after construction, so heard holds only changes made from then on.
    std::unique_ptr<DiffCommentsModel> make() {
        auto model = std::make_unique<DiffCommentsModel>(
            DiffCommentFile::make("src/app.ts", std::nullopt, "rev1"), commentsModelDiff, store, queue);
        model->addObserver([this](Property p) { heard.push_back(p); });
        return model;
    }
    // Returns what was heard and empties the list, so each check sees just the changes since the
    // last call.
    std::vector<Property> take() { return std::exchange(heard, {}); }
};

} // namespace

TEST(DiffCommentsModelTest, EditorStatesAndSaving) {
    CommentsModelFixture f;
    auto model = f.make();
    const auto& lines = model->lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(model->file().displayName, "app.ts");
    // A missing display name falls back to the last part of the path, but an explicit empty string
    // is kept as given.
    EXPECT_EQ(DiffCommentFile::make("x/y", std::string(), "r").displayName, "");

    // A hunk header has no line to comment on, so the call opens no editor and announces nothing.
    model->beginComment(lines[3]);
    EXPECT_EQ(model->editor(), std::nullopt);
    EXPECT_TRUE(f.take().empty());

    // Only the removed line counts as being composed. The added line below it is also number 4, so
    // side and number must both match.
    model->beginComment(lines[5]);
    ASSERT_TRUE(model->editor());
    EXPECT_EQ(model->editor()->hintLabel, commentsModelText("删除行", "Removed line"));
    EXPECT_TRUE(model->editor()->isNew());
    EXPECT_TRUE(model->isComposing(lines[5]));
    EXPECT_FALSE(model->isComposing(lines[6]));
    EXPECT_EQ(f.take(), std::vector<Property>{Property::editor});

    // Text made up of blanks and newlines counts as empty. Saving fails with an error and leaves
    // the editor open so the user can go on typing.
    model->setEditorText(" \n  \n");
    EXPECT_FALSE(model->saveEditor());
    EXPECT_EQ(model->editorError(), commentsModelText("请先写评论", "Write a comment first"));
    EXPECT_TRUE(model->editor());
    EXPECT_EQ(f.take(), (std::vector<Property>{Property::editorText, Property::editorError}));
    // The same error again is no change.
    EXPECT_FALSE(model->saveEditor());
    EXPECT_TRUE(f.take().empty());

    // Taken in milliseconds, the unit of createdAt, and before saving, so it is a lower bound for
    // the new comment's time.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Outer whitespace is trimmed on saving. Success also clears the editor, its text and the
    // earlier error.
    model->setEditorText("  why removed?\n");
    EXPECT_TRUE(model->saveEditor());
    EXPECT_EQ(model->editor(), std::nullopt);
    EXPECT_EQ(model->editorText(), "");
    EXPECT_EQ(model->editorError(), std::nullopt);
    ASSERT_EQ(model->drafts().size(), 1u);
    // A copy, not a reference, because the drafts change below and the later comparison needs the
    // values as first saved.
    const auto saved = model->drafts()[0];
    EXPECT_TRUE(saved.isSelected);
    EXPECT_EQ(saved.comment.text, "why removed?");
    EXPECT_EQ(saved.comment.side, DiffSide::old);
    EXPECT_EQ(saved.comment.lineRange, DiffLineRange(4, 4));
    EXPECT_EQ(saved.comment.snippet, "old line");
    EXPECT_EQ(saved.comment.path, "src/app.ts");
    EXPECT_EQ(saved.comment.fileRevision, "rev1");
    EXPECT_EQ(saved.comment.id.size(), 36u);
    EXPECT_GE(saved.comment.createdAt, before);
    EXPECT_EQ(model->commentCount(), 1);

    // An empty added line gives an empty snippet.
    model->beginComment(lines[7]);
    model->setEditorText("blank?");
    EXPECT_TRUE(model->saveEditor());
    EXPECT_EQ(model->drafts()[1].comment.snippet, "");
    EXPECT_EQ(model->drafts()[1].comment.lineRange, DiffLineRange(5, 5));

    // Editing changes only the text.
    model->beginEdit(saved);
    EXPECT_EQ(model->editor()->commentID, saved.comment.id);
    EXPECT_EQ(model->editor()->hintLabel, commentsModelText("删除行", "Removed line"));
    EXPECT_EQ(model->editorText(), "why removed?");
    model->setEditorText("gone on purpose?");
    EXPECT_TRUE(model->saveEditor());
    // Comparing whole drafts proves that id, createdAt, snippet and range survive an edit along
    // with the selection.
    auto edited = saved;
    edited.comment.text = "gone on purpose?";
    EXPECT_EQ(model->drafts()[0], edited);

    // A comment whose line is not in this diff falls back to the side's kind.
    auto elsewhere = saved;
    elsewhere.comment = DiffComment::make("src/app.ts", DiffSide::new_, 90, 90, "t", {"x"}, "r", "far", 0);
    model->beginEdit(elsewhere);
    EXPECT_EQ(model->editor()->hintLabel, commentsModelText("新增行", "Added line"));
    EXPECT_EQ(model->editor()->anchor, DiffCommentAnchor(DiffSide::new_, 90));
    model->cancelEditor();
    // Returns false because cancelling has closed the editor. The second call below also returns
    // false, since a new comment has nothing saved to delete, and there the editor stays open.
    EXPECT_FALSE(model->deleteEditingComment());
    model->beginComment(lines[4]);
    EXPECT_EQ(model->editor()->hintLabel, commentsModelText("上下文行", "Context line"));
    EXPECT_FALSE(model->deleteEditingComment());
    EXPECT_TRUE(model->editor());
}

TEST(DiffCommentsModelTest, DeletingSelectingAndSending) {
    CommentsModelFixture f;
    // Seeded before the model is made, so the model has to pick the drafts up from the store on
    // construction. A and B share line number 4 on opposite sides; C spans two lines and is not
    // selected.
    f.store->add(DiffComment::make("src/app.ts", DiffSide::old, 4, 4, "on old 4", {"old line"}, "r", "A", 1),
                 true);
    f.store->add(DiffComment::make("src/app.ts", DiffSide::new_, 4, 4, "on new 4", {"new line"}, "r", "B", 2),
                 true);
    f.store->add(DiffComment::make("src/app.ts", DiffSide::new_, 4, 5, "span", {"new line", ""}, "r", "C", 3),
                 false);
    auto model = f.make();
    EXPECT_EQ(model->drafts().size(), 3u);
    EXPECT_EQ(model->selectedCount(), 2);

    const auto& lines = model->lines();
    const auto pillIDs = [&](const DiffDisplayLine& line) {
        std::vector<std::string> ids;
        for (const auto& d : model->pills(line))
            ids.push_back(d.id());
        return ids;
    };
    EXPECT_EQ(pillIDs(lines[5]), std::vector<std::string>{"A"});
    EXPECT_EQ(pillIDs(lines[6]), std::vector<std::string>{"B"});
    EXPECT_TRUE(pillIDs(lines[7]).empty());
    EXPECT_TRUE(pillIDs(lines[3]).empty());

    // The argument names the stale ids. The preview lists all three drafts, but its message holds
    // just the two selected ones. B comes before A although A is older, because the new side sorts
    // ahead of the old side.
    const auto preview = model->makePreview({"B"});
    EXPECT_EQ(preview.drafts.size(), 3u);
    EXPECT_EQ(preview.selectedCount(), 2);
    EXPECT_EQ(preview.commentIDs(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(preview.message.structured.comments.at(0).stale, true);

    // Toggling C on and off again restores the selection the preview was made with. The first
    // notification is discarded so that the second toggle can be checked alone.
    model->toggleSelection(model->drafts()[2]);
    EXPECT_EQ(model->selectedCount(), 3);
    f.take();
    model->toggleSelection(model->drafts()[2]);
    EXPECT_EQ(f.take(), std::vector<Property>{Property::drafts});
    EXPECT_EQ(model->selectedCount(), 2);

    // The ids in the message decide which drafts become sent. A and B remain in drafts(), while
    // pendingDrafts(), commentCount() and the pills now leave them out.
    model->markSent(preview.message);
    EXPECT_EQ(model->drafts().size(), 3u);
    EXPECT_EQ(model->pendingDrafts().size(), 1u);
    EXPECT_EQ(model->commentCount(), 1);
    EXPECT_TRUE(pillIDs(lines[5]).empty());
    // A sent draft cannot be selected again.
    model->toggleSelection(model->drafts()[0]);
    EXPECT_TRUE(model->drafts()[0].isSelected);
    EXPECT_TRUE(model->drafts()[0].isSent());

    // C is the only pending draft and is not selected, so the message is empty while the preview
    // still lists C.
    const auto none = model->makePreview({});
    EXPECT_EQ(none.text(), commentsModelText("没有可发送的行评论。", "No line comments to send."));
    EXPECT_EQ(none.drafts.size(), 1u);

    model->toggleSelection(model->drafts()[2]);
    // Consuming removes the selected drafts that are still unsent and returns their ids. A and B
    // keep their selected flag but stay because they were already sent, so two drafts remain and a
    // second call finds nothing.
    EXPECT_EQ(model->consumeSelected(), std::vector<std::string>{"C"});
    EXPECT_EQ(model->drafts().size(), 2u);
    EXPECT_TRUE(model->consumeSelected().empty());

    // Deleting the comment being edited closes the editor; deleting another leaves it.
    model->beginEdit(model->drafts()[0]);
    model->remove(model->drafts()[1]);
    EXPECT_TRUE(model->editor());
    EXPECT_EQ(model->drafts().size(), 1u);
    model->remove(model->drafts()[0]);
    EXPECT_EQ(model->editor(), std::nullopt);
    EXPECT_TRUE(model->drafts().empty());

    // Written straight to the store behind the model's back, so the draft becomes visible to the
    // model only after reload().
    f.store->add(DiffComment::make("src/app.ts", DiffSide::old, 4, 4, "x", {"old line"}, "r", "D", 1), true);
    model->reload();
    model->beginEdit(model->drafts()[0]);
    EXPECT_TRUE(model->deleteEditingComment());
    EXPECT_TRUE(model->drafts().empty());
    EXPECT_EQ(model->editor(), std::nullopt);
    // A reload that finds nothing new announces nothing.
    f.take();
    model->reload();
    EXPECT_TRUE(f.take().empty());
}

TEST(DiffCommentsModelTest, PillTexts) {
    // A pill shows the first non-empty line, cut to eight characters plus an ellipsis. "eightchr"
    // fits exactly and gets no ellipsis even though more lines follow. CR LF, U+2028 and U+0085
    // count as line breaks too. Text that is nothing but breaks comes back unchanged. Nine
    // accented letters are cut to eight, so a combining accent is not counted by itself.
    const struct {
        const char* text;
        const char* pill;
    } cases[] = {
        {"\n\nhello world", "hello wo…"},
        {"short", "short"},
        {"eightchr\nmore", "eightchr"},
        {"\r\n\u2028first\u0085second", "first"},
        {"", ""},
        {"\n\n", "\n\n"},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301",
         "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiffCommentsModel::pillText(c.text), c.pill) << c.text;
    // A hunk header has no label of its own kind and gets the general one, although beginComment
    // opens no editor on such a line.
    EXPECT_EQ(DiffCommentsModel::hintLabel(DiffLineKind::hunkHeader),
              commentsModelText("改动行", "Changed line"));
}
