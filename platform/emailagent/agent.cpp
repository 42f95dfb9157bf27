/*
 * Handles one alarm request, the delivery of the queued messages in the spool, and a settings
 * test. message parses the request, reads the section's settings, queues the message in the spool,
 * writes it to the mailbox and, if it can take the sender lock, delivers the whole spool; drain
 * does only that last step. While it holds the lock, deliverSpool repeats passes: it reads every
 * entry, merges alarms that came within a section's MinimumGap, sends ready messages one at a time
 * with growing waits until RetryTime, and moves failures aside. The clock, sleeping, the transport
 * and the start of a background drainer all come through ports_.
 */
#include "platform/emailagent/agent.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "platform/emailagent/message.h"
#include "platform/emailagent/pending.h"

namespace emailagent {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMailboxFile = "LumbexEmail.mbox";
constexpr std::string_view kLogFile = "LumbexAddonEmailAgent.log";
constexpr std::string_view kSenderLock = ".sender.lock";
constexpr std::string_view kSender = "sender";
constexpr std::string_view kDefaultFrom = "lumbex@localhost";

std::string trimmed(std::string_view s) {
    // Only spaces and tabs are trimmed; a text of nothing but blanks gives an empty string.
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) {
        return {};
    }
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// The suite's lenient number reading for the settings that were there
// before: the leading number, else the fallback.
int lenientInt(const std::string& text, int fallback) {
    const std::string t = trimmed(text);
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // A number followed by other text is still taken, so "25 s" gives 25, and a fraction is cut,
    // so "2.9" gives 2. No number at all, or a value outside 1 to 65535, gives the fallback.
    return ec == std::errc() && end != t.data() && std::isfinite(v) && v >= 1 && v <= 65535
               ? static_cast<int>(v)
               : fallback;
}

// A number of seconds of a newer setting: missing gives the default
// silently; a value that is not a number, or is negative, gives it with a
// note.
std::chrono::seconds secondsSetting(const settings::Profile& profile, const std::string& section,
                                    std::string_view key, std::chrono::seconds fallback,
                                    std::vector<std::string>& notes) {
    // A missing key gives the default without a note.
    const auto text = profile.find(section, key);
    if (!text) {
        return fallback;
    }
    const std::string t = trimmed(*text);
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    std::string fault;
    if (ec != std::errc() || end == t.data() || !std::isfinite(v)) {
        fault = "is not a number";
    } else if (v < 0) {
        fault = "is negative";
    } else {
        // Rounded to whole seconds and capped at 1e9, so "1.6" gives 2 s.
        return std::chrono::seconds(static_cast<long long>(std::min(std::round(v), 1e9)));
    }
    // The note quotes the value as it was written, before trimming.
    notes.push_back(std::string(key) + "=\"" + *text + "\" in section [" + section + "] " + fault +
                    "; the default " + std::to_string(fallback.count()) + " s is taken");
    return fallback;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& i : items) {
        out += (out.empty() ? "" : ", ") + i;
    }
    return out;
}

// Milliseconds, process id and 32 random bits from random_device, as "<ms>.<pid>.<8 hex digits>",
// so two agents that start in the same millisecond still differ.
std::string uniqueText(std::int64_t ms) {
    std::random_device random;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
    return std::to_string(ms) + "." + std::to_string(::getpid()) + "." + hex;
}

std::string senderText(const SmtpSettings& smtp) {
    return smtp.from.empty() ? std::string(kDefaultFrom) : smtp.from;
}

// Rebuilds a Request from a spool entry, so a queued message renders the same way as when it was
// first made. The date is the arrival time and the stored messageId is reused, so every attempt
// sends the same message; a merged entry gets a note with its count of alarms.
std::string renderEntry(const SpoolEntry& e, const SmtpSettings& smtp) {
    Request r;
    r.section = e.section;
    r.product = e.product;
    r.kind = e.kind;
    r.sender = e.sender;
    r.body = e.body;
    if (e.merged > 0) {
        r.note = std::to_string(e.merged) + " alarms";
    }
    return internetMessage(r, senderText(smtp), smtp.recipients, rfcDate(e.arrivedMs / 1000),
                           e.messageId);
}

}  // namespace

// With no SmtpServer the section is mailbox-only and reports no problem. Otherwise the first
// failing check sets problem and later checks are skipped. MinimumGap, RetryTime and their notes
// are read in every case, and PasswordFile is read only when SmtpUser is set.
SectionSettings readSection(const settings::Profile& profile, const std::string& section) {
    SectionSettings s;
    // A missing key gives an empty text.
    const auto get = [&](std::string_view key) { return profile.get(section, key, ""); };
    const std::string where = " (section [" + section + "] of " + profile.path().string() + ")";
    s.minimumGap = secondsSetting(profile, section, "MinimumGap", s.minimumGap, s.notes);
    s.retryTime = secondsSetting(profile, section, "RetryTime", s.retryTime, s.notes);
    s.smtp.server = get("SmtpServer");
    s.smtp.port = lenientInt(get("SmtpPort"), s.smtp.port);
    s.smtp.recipients = addressList(get("Recipients"));
    s.smtp.from = get("From");
    s.smtp.user = get("SmtpUser");
    s.smtp.caFile = get("CaFile");
    s.smtp.timeout = std::chrono::seconds(lenientInt(get("Timeout"), 30));
    if (s.smtp.server.empty()) {
        s.mailboxOnly = true;
        return s;
    }
    if (!validHost(s.smtp.server)) {
        s.problem = "SmtpServer: \"" + s.smtp.server + "\" is not a host name or address" + where;
    } else if (s.smtp.recipients.empty()) {
        s.problem = "Recipients: no address to send to" + where;
    } else if (s.smtp.from.empty()) {
        s.problem = "From: no sender address" + where;
    } else if (!s.smtp.user.empty()) {
        const std::string file = get("PasswordFile");
        std::string why;
        if (file.empty()) {
            s.problem =
                "PasswordFile: SmtpUser is set but no PasswordFile names the password" + where;
        } else if (const auto password = readPasswordFile(file, why)) {
            s.smtp.password = *password;
        } else {
            s.problem = "PasswordFile: " + why;
        }
    }
    return s;
}

// Attempt 1 waits kFirstRetryWait and each later attempt doubles the wait, up to
// kLongestRetryWait; attempt 3 waits four times the first unless the cap is lower. The loop stops
// at the cap, so a large attempt number cannot make the doubling overflow.
std::chrono::seconds retryWait(int attempt) {
    std::chrono::seconds wait = kFirstRetryWait;
    for (int i = 1; i < attempt && wait < kLongestRetryWait; ++i) {
        wait *= 2;
    }
    return std::min(wait, kLongestRetryWait);
}

Places Places::in(const fs::path& data) {
    return {data / kMailboxFile, data / kLogFile, data / kSpoolFolder};
}

Agent::Agent(Places places, AgentPorts ports)
    : places_(std::move(places)), ports_(std::move(ports)), profile_(kSettingsFile) {}

std::int64_t Agent::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               ports_.clock.wallTime().time_since_epoch())
        .count();
}

void Agent::log(std::string_view kind, std::string_view text) const {
    // Each line is the local time, the process id, the kind and the text. A log that cannot be
    // written is ignored.
    std::string line = localDateTime(nowMs() / 1000) + " [" + std::to_string(::getpid()) + "] " +
                       std::string(kind) + ": " + std::string(text) + "\n";
    // Nowhere else to report a log that cannot be written.
    (void)appendLocked(places_.log, line, false);
}

SpoolEntry Agent::newEntry(const Request& request, const SmtpSettings& smtp) const {
    SpoolEntry e;
    e.section = request.section;
    e.product = request.product;
    e.kind = request.kind;
    e.sender = request.sender;
    e.body = request.body;
    e.arrivedMs = nowMs();
    // The message id is made once, here; every send and every mailbox copy of this entry uses it.
    e.messageId = messageId(uniqueText(e.arrivedMs), senderText(smtp));
    return e;
}

Delivery Agent::sendEntry(const SpoolEntry& entry, const SectionSettings& s) const {
    return ports_.transport(s.smtp, renderEntry(entry, s.smtp));
}

// Returns 2 for a request that cannot be parsed. It returns 1 when the message could not be kept
// in the mailbox, when the settings have a problem, or when a direct send failed, and 0 otherwise.
int Agent::message(std::span<const std::string> args) {
    Request request;
    std::string why;
    if (!parseRequest(args, request, why)) {
        log("?", "not delivered: " + why);
        return 2;
    }
    const std::string& kind = request.kind;
    const SectionSettings s = readSection(profile_, request.section);
    for (const std::string& note : s.notes) {
        log(kind, note);
    }
    const SpoolEntry entry = newEntry(request, s.smtp);
    const std::string from = senderText(s.smtp);
    const std::string mail = renderEntry(entry, s.smtp);
    // The mailbox gets the same rendered text that is sent, with an asctime-style date of arrival.
    const auto keep = [&] {
        if (const auto failure = appendLocked(
                places_.mailbox, mboxEntry(mail, from, asctimeDate(entry.arrivedMs / 1000)))) {
            log(kind, "not kept in the mailbox: " + *failure);
            return 1;
        }
        return 0;
    };

    // A section without a server is not an error: the mailbox is where its messages go.
    if (s.mailboxOnly) {
        const int status = keep();
        log(kind, "kept in the mailbox only: no SmtpServer in section [" + request.section +
                      "] of " + std::string(kSettingsFile));
        return status;
    }
    if (!s.problem.empty()) {
        keep();
        log(kind, "not sent: " + s.problem + "; the message is in the mailbox");
        return 1;
    }
    Spool spool(places_.spool);
    std::string name;
    // mergeable(kind) decides whether the entry is held in the spool to be merged or is ready to
    // send at once.
    auto refused = spool.prepare();
    if (!refused) {
        // Into the spool first: from there it is sent even if this agent
        // ends before the mailbox has it.
        refused = spool.add(entry, mergeable(kind), name);
    }
    // A spool that cannot be prepared or written gives a single direct attempt with no retries.
    if (refused) {
        const int status = keep();
        log(kind, "the spool is refused: " + *refused + "; sending directly, once");
        const Delivery d = ports_.transport(s.smtp, mail);
        if (!d.sent()) {
            log(kind, "not sent: " + d.why + "; the message is in the mailbox");
            return 1;
        }
        log(kind, "sent to " + joined(s.smtp.recipients) + " by " + s.smtp.server);
        return status;
    }
    const int status = keep();
    // Only the agent that holds the sender lock delivers; the others leave their entry to it, and
    // the holder looks at the spool again after letting the lock go.
    SenderLock lock(places_.spool / kSenderLock);
    if (!lock.tryTake()) {
        log(kind, "queued as " + name + "; the agent that is sending takes it");
        return status;
    }
    log(kind, "queued as " + name);
    deliverSpool(spool, lock);
    return status;
}

// Also returns 0 when another agent holds the lock, since that agent delivers the spool.
int Agent::drain() {
    Spool spool(places_.spool);
    if (spool.empty()) {
        return 0;
    }
    if (const auto refused = spool.prepare()) {
        log(kSender, "the spool is refused: " + *refused);
        return 1;
    }
    SenderLock lock(places_.spool / kSenderLock);
    if (lock.tryTake()) {
        deliverSpool(spool, lock);
    }
    return 0;
}

// The retry state lives only for this call. A pass lists the spool, reads every entry, sets
// unreadable ones aside, drops alarms already covered by a merged message, releases or merges held
// groups, and then sends at most one ready message. Any change starts a new pass from a fresh
// listing.
void Agent::deliverSpool(Spool& spool, SenderLock& lock) {
    log(kSender, "took the sending lock");
    struct Retry {
        int attempts = 0;
        std::int64_t nextMs = 0;
    };
    std::map<std::string, Retry> retries;
    Spool::Releases releases = spool.readReleases();
    // An entry that cannot go is moved aside, or removed if that fails, so it never blocks the
    // spool, and its retry state is dropped.
    const auto aside = [&](const std::string& kind, const std::string& name,
                           const std::string& why) {
        const bool moved = spool.moveAside(name);
        log(kind, name + ": " + why +
                      (moved ? "; moved aside to " + spool.asideDir().string()
                             : "; could not be moved aside, removed from the spool"));
        if (!moved) {
            spool.remove(name);
        }
        retries.erase(name);
    };

    while (true) {
        const std::vector<SpoolName> names = spool.list();
        if (names.empty()) {
            if (ports_.beforeRelease) {
                ports_.beforeRelease();
            }
            lock.release();
            log(kSender, "the spool is empty; let the sending lock go");
            // An agent that queued its message while the lock was still
            // held has ended: its message must not wait for the next alarm.
            if (spool.empty() || !lock.tryTake()) {
                return;
            }
            log(kSender, "took the sending lock again: a message came as it was let go");
            continue;
        }
        const std::int64_t now = nowMs();
        // Settings are read at most once per section in each pass, so a change to them takes
        // effect on the next pass.
        std::map<std::string, SectionSettings> sections;
        const auto settingsOf = [&](const std::string& section) -> const SectionSettings& {
            auto it = sections.find(section);
            if (it == sections.end()) {
                it = sections.emplace(section, readSection(profile_, section)).first;
            }
            return it->second;
        };

        // Every entry read once; a file that is not a whole entry is never
        // sent in part.
        std::vector<std::pair<SpoolName, SpoolEntry>> entries;
        bool changed = false;
        for (const SpoolName& n : names) {
            std::string why;
            if (auto e = spool.read(n.name, why)) {
                entries.emplace_back(n, std::move(*e));
            } else if (::access((spool.dir() / n.name).c_str(), F_OK) == 0) {
                aside("?", n.name, "not a whole message (" + why + ")");
                changed = true;
            }
        }
        if (changed) {
            continue;
        }
        // A merged message in the spool replaces its alarms (left there when
        // a sender ended between writing it and removing them).
        std::set<std::string> covered;
        for (const auto& [n, e] : entries) {
            covered.insert(e.covers.begin(), e.covers.end());
        }
        for (const auto& [n, e] : entries) {
            if (n.waiting && covered.count(n.name) != 0) {
                spool.remove(n.name);
                changed = true;
            }
        }
        if (changed) {
            continue;
        }

        // Alarms held for merging, by section and kind, in order.
        std::optional<std::int64_t> wake;
        // Held alarms are grouped by section and kind; groupOrder keeps the order of their first
        // appearance in the listing.
        std::map<std::string, std::vector<const std::pair<SpoolName, SpoolEntry>*>> groups;
        std::vector<std::string> groupOrder;
        for (const auto& item : entries) {
            if (item.first.waiting) {
                const std::string key = item.second.section + "\t" + item.second.kind;
                if (groups[key].empty()) {
                    groupOrder.push_back(key);
                }
                groups[key].push_back(&item);
            }
        }
        for (const std::string& key : groupOrder) {
            const auto& group = groups[key];
            const SpoolEntry& first = group.front()->second;
            const std::int64_t gap = settingsOf(first.section).minimumGap.count() * 1000;
            const auto last = releases.find(key);
            // A last release "in the future" means the clock went back:
            // taken as quiet rather than waited for.
            const bool known = last != releases.end() && last->second <= now;
            // A group is due a gap after its last release. With a 60 s gap, a last release at 100
            // s and now at 130 s, it is due at 160 s, and wake is set to that.
            const std::int64_t due = known ? last->second + gap : now;
            if (due > now) {
                wake = std::min(wake.value_or(due), due);
                continue;
            }
            // The first alarm came at least a gap after the last release, so nothing before it was
            // held back.
            const bool quietBefore = !known || first.arrivedMs >= last->second + gap;
            // Noted before the message moves on: after a crash in between it
            // waits one gap rather than going out twice in one.
            releases[key] = now;
            (void)spool.writeReleases(releases);
            changed = true;
            // With a 60 s gap, a last release at 100 s, alarms arriving at 120 s and 150 s, and
            // now at 170 s, the group is due at 160 s. The first alarm came before 160 s, so both
            // alarms are merged into one message. A single alarm, or one after a quiet gap, is
            // released alone, and any others in its group wait one more gap.
            if (gap == 0 || quietBefore || group.size() == 1) {
                // The first after a quiet gap goes at once, alone.
                if (!spool.release(group.front()->first)) {
                    log(first.kind, group.front()->first.name + ": cannot be released: " +
                                        spool.dir().string() + " is not writable");
                }
                continue;
            }
            // Those that came within the gap go together now.
            SpoolEntry merged{
                first.section, first.product, first.kind, first.sender, {}, {}, now, 0, {}};
            std::vector<Merged> alarms;
            for (const auto* item : group) {
                alarms.push_back({item->second.arrivedMs / 1000, item->second.body});
                merged.covers.push_back(item->first.name);
            }
            merged.merged = static_cast<int>(alarms.size());
            merged.body = mergedBody(alarms, gap / 1000);
            merged.messageId =
                messageId(uniqueText(now), senderText(settingsOf(first.section).smtp));
            std::string name;
            // If the merged entry cannot be written, the alarms stay in the spool as they were.
            if (const auto failure = spool.add(merged, false, name)) {
                log(first.kind,
                    "cannot merge " + std::to_string(alarms.size()) + " alarms: " + *failure);
                wake = now + 1000;
                changed = false;
                continue;
            }
            // The alarms are removed only after the merged entry is written; an end between the
            // two is handled by the covered check above.
            for (const auto* item : group) {
                spool.remove(item->first.name);
            }
            log(first.kind, name + ": " + std::to_string(alarms.size()) +
                                " alarms that came within " + std::to_string(gap / 1000) +
                                " s merged into one message");
        }
        if (changed) {
            continue;
        }

        // The first message to send, in order of arrival.
        const auto ready = std::find_if(entries.begin(), entries.end(),
                                        [](const auto& item) { return !item.first.waiting; });
        if (ready != entries.end()) {
            const std::string& name = ready->first.name;
            const SpoolEntry& e = ready->second;
            Retry& retry = retries[name];
            // A name with no retry state has nextMs 0, so its first attempt goes at once.
            if (retry.nextMs <= now) {
                const SectionSettings& s = settingsOf(e.section);
                if (s.mailboxOnly) {
                    // A mailbox-only section already has the message in its mailbox, so the entry
                    // is removed.
                    spool.remove(name);
                    retries.erase(name);
                    log(e.kind, name + ": not sent: no SmtpServer in section [" + e.section +
                                    "]; it is in the mailbox");
                    continue;
                }
                if (!s.problem.empty()) {
                    aside(e.kind, name, "not sent: " + s.problem);
                    continue;
                }
                const int attempt = ++retry.attempts;
                const Delivery d = sendEntry(e, s);
                const std::string tried = " (attempt " + std::to_string(attempt) + ")";
                const std::int64_t after = nowMs();
                // RetryTime counts from arrival, not from the first attempt.
                const std::int64_t deadline = e.arrivedMs + s.retryTime.count() * 1000;
                if (d.sent()) {
                    spool.remove(name);
                    retries.erase(name);
                    log(e.kind, name + ": sent to " + joined(s.smtp.recipients) + " by " +
                                    s.smtp.server + tried);
                } else if (d.status == Delivery::Status::Permanent) {
                    aside(e.kind, name, "not sent, refused for good" + tried + ": " + d.why);
                } else if (after >= deadline) {
                    aside(e.kind, name,
                          "not sent" + tried + ": " + d.why + "; given up after RetryTime " +
                              std::to_string(s.retryTime.count()) + " s");
                } else {
                    // The wait grows with each attempt but never passes the deadline, so one last
                    // attempt falls at RetryTime. For an entry that arrived at 0 with a RetryTime
                    // of 600 s, a failure at 590 s with a 60 s wait sets the next attempt to 600
                    // s.
                    retry.nextMs = std::min(after + retryWait(attempt).count() * 1000, deadline);
                    log(e.kind, name + ": not sent" + tried + ": " + d.why + "; next attempt in " +
                                    std::to_string((retry.nextMs - after + 999) / 1000) + " s");
                }
                continue;
            }
            wake = std::min(wake.value_or(retry.nextMs), retry.nextMs);
        }
        // Nothing to do before `wake`; the spool is looked at again every
        // second meanwhile, for messages that may go at once.
        const std::int64_t waitMs =
            std::clamp<std::int64_t>(wake.value_or(now + 1000) - now, 1, 1000);
        ports_.sleep(std::chrono::milliseconds(waitMs));
    }
}

// Prints the section's settings and writes a test message to the mailbox. It then sends the
// message once, queued in the spool under the sender lock so that it does not mix with an agent
// that is delivering, and takes it out of the spool whatever the result. Returns 0 only if the
// message was sent.
int Agent::test(const std::string& section, std::ostream& out) {
    out << "Settings: section [" << section << "] of " << profile_.path().string() << "\n";
    const SectionSettings s = readSection(profile_, section);
    for (const std::string& note : s.notes) {
        out << "Note: " << note << "\n";
    }
    if (s.mailboxOnly) {
        out << "FAILED: SmtpServer: not set in section [" << section << "] of "
            << profile_.path().string() << "; messages are kept in the mailbox "
            << places_.mailbox.string() << " only\n";
        return 1;
    }
    if (!s.problem.empty()) {
        out << "FAILED: " << s.problem << "\n";
        return 1;
    }
    out << "Server: " << s.smtp.server << ":" << s.smtp.port << ", "
        << (s.smtp.port == 465    ? "TLS from the start"
            : s.smtp.user.empty() ? "STARTTLS when offered"
                                  : "STARTTLS required")
        << ", " << (s.smtp.user.empty() ? std::string("no login") : "login as " + s.smtp.user)
        << ", certificates: "
        << (s.smtp.caFile.empty() ? std::string("the system's") : "CaFile " + s.smtp.caFile)
        << "\nFrom: " << s.smtp.from << "\nTo: " << joined(s.smtp.recipients) << "\n";

    Request request{section, "Mirevan", "Test", {}, {}, {}};
    // As the tools write it: blanks made "_".
    request.sender = profile_.get("Global", "SenderID", "", 20);
    std::replace(request.sender.begin(), request.sender.end(), ' ', '_');
    request.body = localDateTime(nowMs() / 1000) +
                   "<br>A test message of the e-mail alarm, sent by LumbexAddonEmailAgent --test "
                   "with section [" +
                   section + "].<br>Alarm messages take the same way.<br>";
    const SpoolEntry entry = newEntry(request, s.smtp);
    const std::string mail = renderEntry(entry, s.smtp);
    (void)appendLocked(places_.mailbox,
                       mboxEntry(mail, senderText(s.smtp), asctimeDate(entry.arrivedMs / 1000)));

    Spool spool(places_.spool);
    Delivery d;
    if (const auto refused = spool.prepare()) {
        out << "Spool: refused: " << *refused
            << "\n  (alarms are then sent directly, once, without retries)\n";
        d = ports_.transport(s.smtp, mail);
    } else {
        SenderLock lock(places_.spool / kSenderLock);
        // Twice the SMTP timeout plus 5 s, so a 30 s timeout allows 65 s, tried every 200 ms.
        const auto patience = std::chrono::duration_cast<std::chrono::milliseconds>(
            2 * s.smtp.timeout + std::chrono::seconds(5));
        std::chrono::milliseconds waited{0};
        if (!lock.tryTake()) {
            out << "Spool: another agent is delivering it; waiting for it\n" << std::flush;
            while (!lock.tryTake() && waited < patience) {
                ports_.sleep(std::chrono::milliseconds(200));
                waited += std::chrono::milliseconds(200);
            }
        }
        // The loop ends either with the lock taken or with the patience used up; held tells which.
        if (!lock.held()) {
            out << "FAILED: another agent has been delivering the spool for more than "
                << patience.count() / 1000 << " s; see " << places_.log.string() << "\n";
            return 1;
        }
        std::string name;
        if (const auto failure = spool.add(entry, false, name)) {
            out << "FAILED: spool: " << *failure << "\n";
            return 1;
        }
        out << "Spool: queued as " << name << " in " << spool.dir().string() << "\n" << std::flush;
        d = ports_.transport(s.smtp, mail);
        // A test message is tried once and never left for later.
        spool.remove(name);
        lock.release();
        // The lock is let go before counting, so a drainer that starts can take it.
        const std::size_t waiting = spool.list().size();
        if (waiting > 0 && ports_.startDrainer) {
            out << "Spool: " << waiting
                << " other message(s) wait in it; an agent in the background delivers them\n";
            ports_.startDrainer();
        }
    }
    if (d.sent()) {
        log("Test", "sent to " + joined(s.smtp.recipients) + " by " + s.smtp.server);
        out << "Sent to " << joined(s.smtp.recipients) << " by " << s.smtp.server
            << ". Check that it arrived.\n";
        return 0;
    }
    log("Test", "not sent: " + d.why);
    // A temporary failure is marked as one that an alarm would try again for RetryTime.
    out << "FAILED: " << (d.setting.empty() ? std::string() : d.setting + ": ") << d.why
        << (d.status == Delivery::Status::Temporary
                ? "\n  (a temporary failure: an alarm would be tried again for RetryTime)"
                : "")
        << "\n";
    return 1;
}

}  // namespace emailagent
