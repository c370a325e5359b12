// The sessions window's data providers at the size of a busy computer and a long-used account:
// - the live list over 80 files per agent (Claude Code, Codex, dsh) and 20 daemon children answered by
//   an in-process transport, warm; anchor: reading the same heads (256 KiB, 128 KiB, whole dsh files)
//   with plain reads;
// - the database list of 2,000 conversations (the snapshot unchanged, so skipped); anchor: plain
//   sqlite3 stepping the same rows;
// - a Claude Code transcript of 10,000 messages read through the local reader (2 MiB tail); anchor:
//   a plain read of the same tail split into lines;
// - a dsh file of 10,000 messages in 100 frames, read frame by frame; anchors: decoding every frame
//   with the application's decoder and nothing else, and the same decoding with every event's JSON
//   parsed (a dsh session is converted whole, so that parse is the least any reader of it does).
// The Claude read also reports its two parts (converting the lines, rendering the records), and
// the conversion beside the converter's whole-document reading of the same lines. Medians
// of five rounds; figures are ratios to the anchors.

#include "app/Daemon/DaemonControlTransport.hpp"
#include "app/Mirror/Transcripts/DshSessionConverter.hpp"
#include "app/Mirror/Transcripts/TranscriptConverter.hpp"
#include "app/Mirror/Transcripts/ZstdDecoder.hpp"
#include "app/SessionsWindow/DBSessionListProvider.hpp"
#include "app/SessionsWindow/LiveSessionListProvider.hpp"
#include "app/SessionsWindow/LiveSessionTranscriptReader.hpp"
#include "bench/BenchConversations.hpp"
#include "bench/BenchScratchDatabase.hpp"
#include "bench/BenchTiming.hpp"
#include "db/KXDB.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/Runtime.hpp"
#include "store/Conversations/ConversationListSessionRecord.hpp"
#include "store/Conversations/ConversationListSnapshot.hpp"
#include "store/Conversations/ConversationMachineRecord.hpp"
#include "store/Conversations/ConversationWriter.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sqlite3.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

using namespace zentrova;
using namespace zentrova::app;
namespace fs = std::filesystem;

namespace {

// Each figure is built from this many rounds; the number of calls made in each round is chosen
// where the figure is taken.
constexpr int rounds = 5;
// The anchor also passes this number to the scanners' candidates calls, so raising it grows the
// files on disk and the anchor's reads together.
constexpr int filesPerAgent = 80;
// Keep this no larger than filesPerAgent: child i carries the session id of Claude file i, so
// children 0 to 19 pair with the 20 newest of those files.
constexpr int daemonChildren = 20;
constexpr int conversations = 2000;
// Written as user and agent pairs, and split evenly over dshFrames: 10,000 / 100 gives 100
// messages, or 50 pairs, in each frame.
constexpr int transcriptMessages = 10000;
constexpr int dshFrames = 100;

using bench::median;
using bench::millisecondsSince;

// Fixes the round count for the whole benchmark, so a call site states just the runs per round:
// timed(5, f) passes on 5 rounds and 5 runs.
double timed(int runs, const std::function<void()>& run) {
    return bench::timed(rounds, runs, run);
}

// Lets plain synchronous code use a coroutine's result: the operation is spawned on the pool and
// the calling thread blocks on a future until it ends. Every figure taken through it therefore
// includes the hand-over to the pool and the wake-up. Call it from a thread outside the pool,
// because a blocked pool thread could be the one the operation needs.
template <typename T>
T waitFor(platform::Async<T> operation) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    // The operation is moved into a shared holder so that the lambda capturing it stays copyable,
    // and so that it lives as long as that lambda does. The promise is shared because both
    // callbacks capture it.
    auto holder = std::make_shared<platform::Async<T>>(std::move(operation));
    platform::Runtime::spawn(
        platform::Runtime::pool(),
        [holder, promise]() -> platform::Async<void> { promise->set_value(co_await std::move(*holder)); },
        [promise](std::exception_ptr e) {
            // A null pointer means there is no error to pass on. Setting anything on the promise
            // then would throw if the coroutine had already stored its value.
            if (e)
                promise->set_exception(e);
        });
    // If the operation failed, get() throws its exception again here, on the caller's thread.
    return future.get();
}

// The kind keeps the id ranges apart: 1 for Claude files, 2 for Codex, 3 for dsh, 4 for database
// conversations. For example uuid(1, 7) is 00000001-1111-4222-8333-000000000007, which is 36
// characters and fits the buffer with its terminator.
std::string uuid(int kind, int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-1111-4222-8333-%012d", kind, i);
    return text;
}

// The stream is a temporary, so it is flushed and closed at the end of its statement. Callers rely
// on that: the file is complete before touch changes its times or the zstd command reads it.
void write(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// Call this after the file's last write, since writing sets the modification time to the present
// again.
void touch(const fs::path& file, std::chrono::system_clock::time_point when) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    // Seconds and the remaining microseconds are stored apart: 1,700,000,000,250,000 µs becomes
    // 1,700,000,000 s and 250,000 µs. The first entry is the access time, the second the
    // modification time.
    const struct timeval times[2] = {{us / 1'000'000, us % 1'000'000}, {us / 1'000'000, us % 1'000'000}};
    ::utimes(file.c_str(), times);
}

// Each raw literal ends at its closing parenthesis and quote, which are not part of the JSON: for
// i = 3 the text reads "uuid":"u3". The newline at the end is needed, as the readers split the
// file on it.
std::string claudeUser(int i) {
    return R"({"type":"user","uuid":"u)" + std::to_string(i) +
           R"(","cwd":"/w/app","entrypoint":"cli","message":{"role":"user","content":"Please look at step )" +
           std::to_string(i) + R"( of the release checklist and tell me what is missing"}})" + "\n";
}

// Here the content is an array of typed parts, while the user line holds a plain string, so a file
// of both kinds makes the converter handle both shapes. The prefix "a" keeps these ids apart from
// the user line with the same i.
std::string claudeAgent(int i) {
    return R"({"type":"assistant","uuid":"a)" + std::to_string(i) +
           R"(","message":{"content":[{"type":"text","text":"Step )" + std::to_string(i) +
           R"( needs the signed archive and the notes; both are ready in the build folder."}]}})" + "\n";
}

// The sequence number also goes into the text, so no two lines of a file are equal.
std::string dshUser(int seq) {
    return R"({"type":"user/message","seq":)" + std::to_string(seq) +
           R"(,"data":{"source":{"kind":"user"},"content":[{"type":"text","text":"Check item )" +
           std::to_string(seq) + R"( of the list"}]}})" + "\n";
}

// The content sits one level deeper than in the user event, under data.message, and the message id
// is derived from the sequence number: 8 gives "m8".
std::string dshAgent(int seq) {
    return R"({"type":"assistant/message","seq":)" + std::to_string(seq) + R"(,"data":{"message":{"id":"m)" +
           std::to_string(seq) + R"(","content":[{"type":"text","text":"Item )" + std::to_string(seq) +
           R"( is fine; the test passes on both builds."}]}}})" + "\n";
}

/// A dsh session file of `frames` Zstandard frames made with the zstd command.
void writeDsh(const fs::path& file, int messages, int frames, const fs::path& work) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // The division drops any remainder, so messages should be a multiple of frames, and the
    // quotient even because the loop below writes pairs. The two uses fit: 10,000 / 100 = 100 and
    // 40 / 2 = 20.
    const int perFrame = messages / frames;
    // Runs on across the frames. It starts at 1 because the session line takes 0, which gives user
    // events odd numbers and assistant events even ones.
    int seq = 1;
    for (int f = 0; f < frames; ++f) {
        std::string text;
        // The session line belongs to the file, not to a frame, so it is written once, ahead of
        // the first message.
        if (f == 0)
            text += R"({"type":"session","seq":0,"data":{"id":"s","cwd":"/w/dsh","version":4}})"
                    "\n";
        for (int m = 0; m < perFrame; m += 2) {
            text += dshUser(seq++);
            text += dshAgent(seq++);
        }
        // Both work files are reused for every frame; -f lets zstd overwrite the last result.
        const auto plain = work / "frame.jsonl";
        write(plain, text);
        // The single quotes keep spaces in the paths from splitting the arguments. A path that
        // contains a single quote itself would break the command.
        const std::string command =
            "zstd -q -f -o '" + (work / "frame.zst").string() + "' '" + plain.string() + "'";
        // The command needs zstd on the PATH. Stopping here keeps a file with missing frames from
        // being measured.
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "zstd failed\n");
            std::abort();
        }
        std::ifstream in(work / "frame.zst", std::ios::binary);
        // Each run of zstd yields a complete frame, and Zstandard frames placed one after another
        // form a valid file, so appending the bytes is enough.
        out << in.rdbuf();
    }
}

// Stands in for the daemon's HTTP side. The request is ignored, so the body has to be filled in
// before the first listing.
class ListingTransport final : public DaemonControlTransport {
public:
    std::string body;
    platform::Async<DaemonControlReply> send(platform::HttpRequest) override {
        co_return DaemonControlReply{200, body};
    }
};

// The empty map keeps directories of the computer running the benchmark out of the list.
class NoProbe final : public BackgroundProbing {
public:
    std::map<std::string, std::string> backgroundDirectories() override { return {}; }
};

// An inner list without sessions, so that the rows counted for the database list come from the
// database.
class FixedList final : public SessionListProviding {
public:
    platform::Async<Listing> listSessions(Date) override { co_return Listing{}; }
    platform::Async<std::vector<SessionItem>> archivedItems(Date) override {
        co_return std::vector<SessionItem>{};
    }
};

// Returns the bytes really read, which is less than the limit for a shorter file. The buffer is
// allocated and zeroed at the full limit each time, and that cost is part of the anchor.
std::size_t readHead(const fs::path& file, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    return static_cast<std::size_t>(in.gcount());
}

// The start may fall inside a line, in which case the first element is the rest of that line; it
// is kept, since this is a cost to compare with and not a parser.
std::vector<std::string> plainTail(const fs::path& file, std::size_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    const auto size = static_cast<std::size_t>(::lseek(fd, 0, SEEK_END));
    // The comparison comes first because both values are unsigned: for a file shorter than the
    // limit the subtraction would wrap to a huge offset.
    const auto start = size > limit ? size - limit : 0;
    std::string bytes(size - start, '\0');
    if (::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(start)) < 0)
        std::abort();
    ::close(fd);
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < bytes.size()) {
        // A last line without a newline is still taken, up to the end of the bytes. With one, no
        // empty line follows: for "a\nb\n" the starts are 0, 2 and then 4, which ends the loop.
        auto end = bytes.find('\n', from);
        if (end == std::string::npos)
            end = bytes.size();
        lines.emplace_back(bytes, from, end - from);
        from = end + 1;
    }
    return lines;
}

// Builds all the files and the database before the loop, then takes its own figures inside it and
// prints them. The time the benchmark library reports covers the whole body, anchors included, so
// the printed lines are the ones to read.
void BM_SessionProviders(benchmark::State& state) {
    // Declared first so that it is destroyed last, after the providers and the database handle
    // that use paths inside it.
    bench::Scratch scratch;
    const auto home = scratch.dir / "home";
    // Taken once and used both for the file times and for the listings, so the ages seen by the
    // scanners do not drift while the benchmark runs.
    const auto now = std::chrono::system_clock::now();

    // Agent homes: 80 files per agent, a minute apart.
    for (int i = 0; i < filesPerAgent; ++i) {
        const auto when = now - std::chrono::minutes(i + 1);
        const auto claude = home / ".claude/projects/-w-app" / (uuid(1, i) + ".jsonl");
        // Twenty pairs make 40 lines of a few kilobytes in all, so a head of 256 KiB takes in the
        // whole file.
        std::string text;
        for (int m = 0; m < 20; ++m)
            text += claudeUser(m) + claudeAgent(m);
        write(claude, text);
        touch(claude, when);
        // The date in the path and the name is the same for all of them; what differs in age is
        // the file time set below.
        const auto rollout =
            home / ".codex/sessions/2026/03/10" / ("rollout-2026-03-10T10-00-00-" + uuid(2, i) + ".jsonl");
        write(rollout, R"({"type":"session_meta","payload":{"id":")" + uuid(2, i) +
                           R"(","cwd":"/w/codex","originator":"codex_cli_rs","source":"cli"}})"
                           "\n");
        touch(rollout, when);
    }
    for (int i = 0; i < filesPerAgent; ++i) {
        const auto file = home / ".dsh/sessions/g" / ("session-" + uuid(3, i)) / "session.v4.jsonl.zstd";
        // Forty messages in 2 frames, so 10 pairs in each. Every frame starts a zstd process, 160
        // for these files, all before anything is timed.
        writeDsh(file, 40, 2, scratch.dir);
        touch(file, now - std::chrono::minutes(i + 1));
    }
    auto transport = std::make_shared<ListingTransport>();
    // The JSON is joined by hand, with a comma before each child except the first. Process ids run
    // from 100 to 119.
    transport->body = R"({"children":[)";
    for (int i = 0; i < daemonChildren; ++i)
        transport->body += std::string(i ? "," : "") + R"({"peltoSessionId":"s-)" + std::to_string(i) +
                           R"(","pid":)" + std::to_string(100 + i) +
                           R"(,"agent":"claude","state":"running","claudeSessionId":")" + uuid(1, i) +
                           R"(","startedBy":"daemon"})";
    transport->body += "]}";
    // Nothing has to listen on this port, because requests go to the in-process transport.
    write(scratch.dir / "daemon.state.json", R"({"httpPort":4999,"controlToken":"t"})");

    LiveSessionListProvider::Options o;
    o.pool = platform::Runtime::pool();
    o.lister = {scratch.dir / "daemon.state.json", transport};
    // All three scanners are pointed into the scratch home, so sessions of the person running the
    // benchmark are not counted.
    o.scanner.projectsDirectory = home / ".claude/projects";
    o.codexScanner.sessionsDirectory = home / ".codex/sessions";
    o.dshScanner.sessionsDirectory = home / ".dsh/sessions";
    o.makeBackgroundProbe = [] { return std::make_unique<NoProbe>(); };
    // The options are passed as they are and not moved, because the anchor below uses their
    // scanners to find the same files.
    auto live = std::make_shared<LiveSessionListProvider>(o);

    // The database: 2,000 conversations of this computer.
    scratch.migrate();
    // The tables must exist before conversations are written, so the migration comes first.
    auto database = std::make_shared<db::KXDB>(scratch.database(), false, false);
    bench::writeConversations(
        database, conversations, 40, "/w/project-", [](int i) { return "term:" + uuid(4, i); },
        [](int i) { return "Session " + std::to_string(i); });
    DBSessionListProvider dbList(std::make_shared<FixedList>(), "", [database] { return database; });

    // Transcripts of 10,000 messages.
    const auto claudeFile = scratch.dir / "long.jsonl";
    {
        // The enclosing block closes the stream, so everything is on disk before the first read. A
        // pair takes about 350 bytes, so 5,000 pairs come to roughly 1.7 MiB.
        std::ofstream out(claudeFile, std::ios::binary);
        for (int i = 0; i < transcriptMessages / 2; ++i)
            out << claudeUser(i) << claudeAgent(i);
    }
    const auto dshFile = scratch.dir / "long" / "session.v4.jsonl.zstd";
    writeDsh(dshFile, transcriptMessages, dshFrames, scratch.dir);
    const LiveSessionTranscriptReader reader;

    for (auto _ : state) {
        std::size_t listed = 0;
        waitFor(live->listSessions(now)); // warm the file cache
        const double liveMs = timed(5, [&] { listed = waitFor(live->listSessions(now)).items.size(); });
        const double liveAnchor = timed(5, [&] {
            std::size_t bytes = 0;
            // The scanners' own search for files runs inside the timed block, so the anchor is
            // finding the files plus reading their heads.
            for (const auto& s : o.scanner.candidates(now, std::chrono::hours(24 * 7), filesPerAgent))
                bytes += readHead(s.fileURL, 262'144);
            for (const auto& s : o.codexScanner.candidates(now, 30, filesPerAgent))
                bytes += readHead(s.fileURL, 131'072);
            // One MiB is far more than a dsh file of 40 short messages, so each of them is read
            // whole.
            for (const auto& s : o.dshScanner.candidates(now, 30, filesPerAgent))
                bytes += readHead(s.fileURL, 1 << 20);
            benchmark::DoNotOptimize(bytes);
        });

        std::size_t rows = 0;
        const double dbMs = timed(10, [&] { rows = waitFor(dbList.listSessions(now)).items.size(); });
        // Opened outside the timed block, so the anchor does not include the cost of a connection.
        sqlite3* plain = bench::openPlain(scratch.database());
        const double dbAnchor = timed(10, [&] {
            sqlite3_stmt* statement = nullptr;
            bench::check(
                sqlite3_prepare_v2(plain,
                                   "SELECT conversation_id, primary_session_id, machine_id, agent_id, "
                                   "title_native, lifecycle, last_activity_ms, last_turn_outcome FROM "
                                   "conversation ORDER BY last_activity_ms DESC, conversation_id",
                                   -1, &statement, nullptr),
                plain);
            std::vector<std::string> seen;
            // Every column is copied out as text, numbers included, so that the anchor also pays
            // for building strings. SQL nulls come back as null pointers and are skipped.
            while (sqlite3_step(statement) == SQLITE_ROW)
                for (int c = 0; c < 8; ++c)
                    if (auto* text = sqlite3_column_text(statement, c))
                        seen.emplace_back(reinterpret_cast<const char*>(text));
            sqlite3_finalize(statement);
            benchmark::DoNotOptimize(seen);
        });
        sqlite3_close(plain);

        std::size_t claudeRows = 0;
        const SessionTranscriptRef claudeRef{SessionTranscriptKind::claude, claudeFile, "long"};
        const double claudeMs =
            timed(10, [&] { claudeRows = waitFor(reader.read(claudeRef)).messages.size(); });
        const double claudeAnchor = timed(10, [&] {
            benchmark::DoNotOptimize(plainTail(claudeFile, static_cast<std::size_t>(reader.maxBytes)));
        });

        // Where the Claude read's time goes: converting the lines into records, and rendering the
        // records (read back from their bytes).
        const auto tail = LiveSessionTranscriptReader::tailLines(claudeFile, reader.maxBytes);
        std::vector<std::string> records;
        const double convertMs = timed(5, [&] {
            // Without this the records of every run would pile up, and the rendering below would
            // get all of them instead of one run's set.
            records.clear();
            for (const auto& line : tail.lines)
                if (auto record = TranscriptConverter::convert(line).output.record)
                    records.push_back(std::move(*record));
        });
        // The same lines read through a whole document each, the converter's other reading.
        const double documentMs = timed(5, [&] {
            std::size_t kept = 0;
            for (const auto& line : tail.lines)
                if (TranscriptConverter::convertByDocument(line, nullptr).output.record)
                    ++kept;
            benchmark::DoNotOptimize(kept);
        });
        // Depends on the records left by the last conversion run, so it has to stay after it.
        const double renderMs = timed(
            5, [&] { benchmark::DoNotOptimize(LiveSessionTranscriptReader::render(records, 300, false)); });

        std::size_t dshRows = 0;
        const SessionTranscriptRef dshRef{SessionTranscriptKind::dsh, dshFile, "s"};
        const double dshMs = timed(5, [&] { dshRows = waitFor(reader.read(dshRef)).messages.size(); });
        std::uint64_t largestFrame = 0;
        const double dshAnchor = timed(5, [&] {
            std::ifstream in(dshFile, std::ios::binary);
            // The extra parentheses around the first iterator keep the line from being read as a
            // function declaration.
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                                  std::istreambuf_iterator<char>());
            for (const auto& frame : ZstdDecoder::frames(dshFile, 0).frames) {
                const auto decoded = ZstdDecoder::decodeFrame(bytes, frame);
                largestFrame = std::max<std::uint64_t>(largestFrame, decoded.size());
            }
        });

        std::size_t events = 0;
        const double dshParsedAnchor = timed(5, [&] {
            // Reset in each run so that the printed count is that of one reading: 10,000 messages
            // and the session line give 10,001.
            events = 0;
            for (const auto& frame : ZstdDecoder::frames(dshFile, 0).frames)
                for (const auto& line : DshSessionConverter::readLines(dshFile, std::span(&frame, 1)))
                    if (platform::json::tryParse(line))
                        ++events;
        });

        std::printf(
            "live list, %zu rows (80 files per agent, 20 children): %.2f ms (target 100), plain head reads "
            "%.2f ms, ratio %.2f\n",
            listed, liveMs, liveAnchor, liveMs / liveAnchor);
        std::printf("database list, %zu of %d conversations: %.2f ms (target 30), plain sqlite3 %.2f ms, "
                    "ratio %.2f\n",
                    rows, conversations, dbMs, dbAnchor, dbMs / dbAnchor);
        std::printf(
            "Claude transcript of %d messages (%.1f MiB, tail %lld bytes), %zu rows: %.2f ms (target 50), "
            "plain tail read %.2f ms, ratio %.2f\n",
            transcriptMessages, static_cast<double>(fs::file_size(claudeFile)) / (1 << 20),
            static_cast<long long>(reader.maxBytes), claudeRows, claudeMs, claudeAnchor,
            claudeMs / claudeAnchor);
        std::printf("  of which converting %zu lines %.2f ms (through a whole document each %.2f ms, ratio "
                    "%.2f), rendering %zu records %.2f ms\n",
                    tail.lines.size(), convertMs, documentMs, convertMs / documentMs, records.size(),
                    renderMs);
        std::printf(
            "dsh file of %d messages in %d frames (largest frame %llu bytes decoded), %zu rows: %.2f ms, "
            "plain frame decoding %.2f ms, ratio %.2f\n",
            transcriptMessages, dshFrames, static_cast<unsigned long long>(largestFrame), dshRows, dshMs,
            dshAnchor, dshMs / dshAnchor);
        std::printf("  against decoding with each of the %zu events parsed %.2f ms, ratio %.2f\n", events,
                    dshParsedAnchor, dshMs / dshParsedAnchor);
    }
}

} // namespace

// One iteration is enough because the body repeats its own work; more would print the whole report
// again each time.
BENCHMARK(BM_SessionProviders)->Iterations(1)->Unit(benchmark::kMillisecond);
