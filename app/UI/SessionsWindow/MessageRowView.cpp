/*
 * Draws one transcript message, choosing the layout by the message's kind. Agent text is first
 * split into segments, and code segments get a monospaced, filled block while the others stay
 * plain prose. Nothing is kept between draws, so the result depends on the message and the palette
 * alone.
 */
#include "app/UI/SessionsWindow/MessageRowView.hpp"

#include "app/SessionsWindow/LiveSessionTranscriptReader.hpp"
#include "app/UI/Kit/SessionWindowColors.hpp"

#include <filesystem>

namespace zentrova::app {

using namespace ui;
using Kind = SessionWindowMessage::Kind;

namespace {

FlexFrame messageFullWidth() {
    FlexFrame frame;
    frame.maxWidth = infinity;
    frame.alignment = Alignment::leading();
    return frame;
}

// Trailing slashes are cut first because a path ending in one has an empty filename: "/tmp/a.txt/"
// gives "a.txt". The loop stops at one character, so "/" stays whole, and as its filename is empty
// too, "/" itself is returned. An empty path gives an empty string.
std::string lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string name = std::filesystem::path(trimmed).filename().string();
    return name.empty() ? trimmed : name;
}

} // namespace

Node MessageRowView::body(const Environment&) const {
    const auto& c = SessionWindowColors::of(palette);
    switch (message.kind) {
    case Kind::user:
        // The spacer comes before the text, which pushes the bubble to the trailing side and holds
        // its minimum gap on the other.
        return HStack(VerticalAlignment::center, 8,
                      {
                          Spacer(sideClearance),
                          Text::selectable(message.text)
                              .font(Font::body())
                              .foreground(c.userBubbleText)
                              .padding({6, 11, 6, 11})
                              .background(RoundedRectangle(11).fill(c.userBubble)),
                      });
    case Kind::agent: {
        std::vector<Node> parts;
        const auto segments = LiveSessionTranscriptReader::segments(message.text);
        // The id is the segment's position, so it is unique within this message but not across
        // messages.
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto& segment = segments[i];
            if (segment.isCode)
                parts.push_back(Text::selectable(segment.text)
                                    .font(Font::system(11, FontWeight::regular, FontDesign::monospaced))
                                    .foreground(c.primaryText)
                                    .padding(8)
                                    .frame(messageFullWidth())
                                    .background(RoundedRectangle(8).fill(c.codeFill))
                                    .id(std::to_string(i)));
            else
                parts.push_back(Text::selectable(segment.text)
                                    .font(Font::body())
                                    .foreground(c.primaryText)
                                    .id(std::to_string(i)));
        }
        // A text without segments gives an empty node rather than a padded, full-width stack with
        // nothing in it.
        if (parts.empty())
            return Node();
        // The padding is applied outside the full-width frame, so code blocks, which fill the
        // width, also end 40 short of the trailing edge.
        return VStack(HorizontalAlignment::leading, 6, std::move(parts))
            .frame(messageFullWidth())
            .padding(Edge::trailing, sideClearance);
    }
    // The message text is a path here, and the chip shows its last component. Cutting in the
    // middle keeps the start of a long name and its extension readable.
    case Kind::deliveredFile:
        return HStack(VerticalAlignment::center, 6,
                      {
                          Symbol("paperclip").font(10).foreground(c.secondaryText),
                          Text(lastPathComponent(message.text))
                              .font(11)
                              .foreground(c.primaryText)
                              .lineLimit(1)
                              .truncationMode(TruncationMode::middle),
                      })
            .padding({6, 10, 6, 10})
            .background(Capsule().fill(c.panelFill))
            .accessibilityIdentifier(deliveredFileIdentifier);
    case Kind::notice:
        return HStack(VerticalAlignment::center, 6,
                      {
                          Symbol("info.circle"),
                          Text(message.text),
                      })
            .font(12)
            .foreground(c.secondaryText)
            .frame(messageFullWidth());
    }
    return Node();
}

} // namespace zentrova::app
