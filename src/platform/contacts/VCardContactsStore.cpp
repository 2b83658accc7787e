/*
 * Keeps the user's Contacts answer in a small file in the configuration folder, and reads the
 * vCard files under the contacts folder according to that answer. Each status query goes through
 * readDecision and then status, so a contacts folder that exists but cannot be listed overrides
 * the stored answer. Card files are hashed one at a time by fileDigest, cached in digests_ under
 * digestsMutex_ and kept between starts by keepDigestsOf; historyToken folds those digests and the
 * decision into one SHA-256. Once watching, watcherSawBurst recomputes status and token after each
 * burst and posts only when they moved, while recordDecision coordinates with it through
 * watchMutex_, writingAnswer_ and answersWritten_ so that its own write is not announced as an
 * outside change.
 */
#include "platform/contacts/VCardContactsStore.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/CancelledError.h"
#include "core/FileSystemError.h"
#include "core/Files.h"
#include "core/Sha256.h"
#include "platform/contacts/VCardFolder.h"
#include "platform/contacts/VCardParser.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;

// The decision file holds a status and a list of card identifiers; anything larger is not ours.
constexpr std::size_t largestDecisionFile = 1024 * 1024;
// A line of about a hundred bytes a card file.
constexpr std::size_t largestKeptDigests = 64 * 1024 * 1024;

// Shared by the constructor and recordDecision, so both report a damaged answer that could not be
// moved aside in the same words.
std::string damagedInPlaceSentence(const fs::path& file) {
    return "Nudgerly's Contacts access file \u201C" + file.string() +
           "\u201D is damaged, so it was left as it is and no answer can be recorded until it is repaired or "
           "removed.";
}

// Folds a stat time into one integer so that stamps and the settling window compare directly; 3 s
// and 500 ns gives 3000000500.
int64_t nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

VCardContactsStore::VCardContactsStore(fs::path contactsFolder, fs::path configurationFolder, MainQueue& mainQueue,
                                       std::shared_ptr<ContactsAccessPrompt> prompt, Limits limits)
    : contactsFolder_(std::move(contactsFolder)),
      configurationFolder_(std::move(configurationFolder)),
      mainQueue_(mainQueue),
      prompt_(std::move(prompt)),
      limits_(std::move(limits)) {
    // Construction only looks for damage and keeps no decision: every query reads the file again.
    bool damaged = false;
    readDecision(&damaged);
    if (!damaged) {
        return;
    }
    // Once the damaged file is moved aside, no answer is stored, so access counts as never decided
    // and the problem names where the old file went.
    if (const auto aside = setDamagedFileAside(decisionFile())) {
        decisionProblem_ = "Nudgerly's Contacts access file was damaged, so it was kept aside as \u201C" +
                           aside->string() + "\u201D and Nudgerly will ask for Contacts access again.";
    } else {
        // This flag makes recordDecision try again to move the file aside before any write, so the
        // damaged file is not overwritten in place.
        damagedDecisionInPlace_ = true;
        decisionProblem_ = damagedInPlaceSentence(decisionFile());
    }
}

VCardContactsStore::VCardContactsStore(fs::path contactsFolder, fs::path configurationFolder, MainQueue& mainQueue,
                                       std::shared_ptr<ContactsAccessPrompt> prompt)
    : VCardContactsStore(std::move(contactsFolder), std::move(configurationFolder), mainQueue, std::move(prompt),
                         Limits{}) {}

VCardContactsStore::~VCardContactsStore() {
    std::unique_ptr<FileTreeWatcher> watcher;
    {
        std::lock_guard lock(watchMutex_);
        // Clearing watcher_ under the lock makes book and currentHistoryToken stop relying on
        // lastObserved_ from here on.
        watcher = std::move(watcher_);
    }
    watcher.reset();  // outside the lock, which its thread may be waiting for
}

std::optional<ContactsAccessDecision> VCardContactsStore::readDecision(bool* damaged) const {
    std::string bytes;
    try {
        // Reads at most largestDecisionFile bytes.
        bytes = readOwnFile(decisionFile(), largestDecisionFile);
    } catch (const FileSystemError& error) {
        if (damaged != nullptr) {
            *damaged = error.errorNumber() == EFBIG;
        }
        return std::nullopt;  // no answer stored (or none that can be read): never asked
    }
    auto decision = ContactsAccessDecision::parse(bytes);
    if (damaged != nullptr) {
        *damaged = !decision;
    }
    return decision;
}

ContactsAuthorizationStatus VCardContactsStore::status(const std::optional<ContactsAccessDecision>& decision) const {
    struct stat info {};
    // A stat failure (for example, no folder at all) falls through to the stored answer; a path
    // that is not a directory, or that lacks read and search permission, is restricted whatever
    // was answered.
    if (::stat(contactsFolder_.c_str(), &info) == 0 &&
        (!S_ISDIR(info.st_mode) || ::access(contactsFolder_.c_str(), R_OK | X_OK) != 0)) {
        return ContactsAuthorizationStatus::restricted;
    }
    return decision ? decision->status : ContactsAuthorizationStatus::notDetermined;
}

ContactsAuthorizationStatus VCardContactsStore::authorizationStatus() const {
    return status(readDecision());
}

bool VCardContactsStore::requestAccess(std::stop_token stop, AccessQuestion question) {
    std::unique_lock lock(askingMutex_);
    // Waits while another request is asking and throws CancelledError if stopped while waiting;
    // the status is read only afterwards, so a second caller sees the first caller's answer rather
    // than asking again.
    if (!askingEnded_.wait(lock, stop, [&] { return !asking_; })) {
        throw CancelledError();
    }
    const ContactsAuthorizationStatus current = authorizationStatus();
    // notDetermined always asks; denied asks only for evenAfterRefusal; authorized, limited and
    // restricted never ask and just report whether they allow reading.
    const bool asks = current == ContactsAuthorizationStatus::notDetermined ||
                      (question == AccessQuestion::evenAfterRefusal && current == ContactsAuthorizationStatus::denied);
    if (!asks || !prompt_) {
        return allowsReading(current);
    }
    // asking_ is set before unlocking, so the prompt, which may take long, runs without
    // askingMutex_ while other requests keep waiting on askingEnded_.
    asking_ = true;
    lock.unlock();
    // Clears asking_ and wakes waiters on every way out, including exceptions from the prompt or
    // from recordDecision; without it, later requests would wait forever.
    struct EndAsking {
        VCardContactsStore& store;
        ~EndAsking() {
            {
                std::lock_guard lock(store.askingMutex_);
                store.asking_ = false;
            }
            store.askingEnded_.notify_all();
        }
    } endAsking{*this};

    const bool allowed = prompt_->askForContactsAccess(stop);
    // A cancelled prompt records nothing, even if it returned an answer.
    if (stop.stop_requested()) {
        throw CancelledError();
    }
    // Only authorized or denied, with no allowed list, is recorded here.
    recordDecision({.status = allowed ? ContactsAuthorizationStatus::authorized : ContactsAuthorizationStatus::denied});
    return allowed;
}

void VCardContactsStore::recordDecision(const ContactsAccessDecision& decision) {
    if (damagedDecisionInPlace_) {
        // The damaged answer is kept until it can go aside; an answer repaired or removed meanwhile is
        // replaced as any other.
        bool damaged = false;
        readDecision(&damaged);
        // The answer is read again first: if it was repaired or removed meanwhile, it is simply
        // replaced. If it is still damaged and cannot be moved aside, this throws and leaves the
        // file untouched.
        if (damaged && !setDamagedFileAside(decisionFile())) {
            throw ContactsAccessError(damagedInPlaceSentence(decisionFile()));
        }
        damagedDecisionInPlace_ = false;
    }
    bool watching = false;
    {
        std::lock_guard lock(watchMutex_);
        watching = watcher_ != nullptr;
    }
    // Without a watcher, there is no observed state to keep in step.
    if (!watching) {
        writeDecision(decision);
        return;
    }
    // The caller learns of its own answer from the return value, not from a change notification: the
    // watcher is told what the answer makes of the state before the file changes, and looks only once
    // the file is in place, so that it never takes the answer for a change made elsewhere.
    const ContactsAuthorizationStatus next = status(decision);
    // The expected token combines the new answer with the current card files, and uses a stop
    // token that is never stopped, so it is always worked out in full.
    Observed expected{next, allowsReading(next) ? std::optional(historyToken(decision, {})) : std::nullopt};
    std::optional<Observed> before;
    {
        std::lock_guard lock(watchMutex_);
        // The previous value is kept so that it can be restored if the write fails.
        before = std::exchange(lastObserved_, std::move(expected));
        writingAnswer_ = true;
        // The counter lets watcherSawBurst notice a write that both began and ended while it was
        // reading, when writingAnswer_ alone would already be false again.
        ++answersWritten_;
    }
    struct EndWriting {
        VCardContactsStore& store;
        std::optional<Observed> before;
        bool written = false;
        // Runs whether writeDecision returns or throws: on failure the file did not change, so the
        // earlier observation comes back. Either way, the watcher is woken.
        ~EndWriting() {
            {
                std::lock_guard lock(store.watchMutex_);
                if (!written) {
                    store.lastObserved_ = std::move(before);  // nothing changed after all
                }
                store.writingAnswer_ = false;
            }
            store.answerWritten_.notify_all();
        }
    } endWriting{*this, std::move(before)};
    writeDecision(decision);
    endWriting.written = true;
}

void VCardContactsStore::writeDecision(const ContactsAccessDecision& decision) {
    try {
        // Creates the configuration folder if needed, then replaces the file atomically with mode
        // 0600, so that readers see either the old answer or the new one whole. Filesystem
        // failures become ContactsAccessError with the same message.
        createPrivateDirectories(configurationFolder_);
        writeFileAtomically(decisionFile(), decision.encoded(), 0600);
    } catch (const FileSystemError& error) {
        throw ContactsAccessError(error.what());
    }
}

ContactsFetchResult VCardContactsStore::fetchContacts(std::stop_token stop) const {
    const auto decision = readDecision();
    const ContactsAuthorizationStatus current = status(decision);
    if (!allowsReading(current)) {
        return {.errors = {"Nudgerly doesn't have access to your contacts."}};
    }
    // Every card is read first; a limited grant filters afterwards.
    ContactsFetchResult result = readCards(stop);
    if (current == ContactsAuthorizationStatus::limited) {
        // Here status can only be limited because of a stored decision, so decision holds a value.
        // For example, allowed {a, b} and cards a and c keep only a.
        const std::set<std::string> allowed(decision->allowed.begin(), decision->allowed.end());
        std::erase_if(result.contacts, [&](const Contact& contact) { return !allowed.contains(contact.identifier); });
    }
    return result;
}

std::optional<ContactsBook> VCardContactsStore::book(std::stop_token stop) const {
    if (!allowsReading(status(readDecision()))) {
        return std::nullopt;
    }
    bool watched = false;
    {
        std::lock_guard lock(watchMutex_);
        // Cached digests are trusted only while watching and when the last observation had a
        // token, that is, when reading was allowed at the last burst.
        watched = watcher_ && lastObserved_ && lastObserved_->second;
    }
    ContactsBook book{.folder = contactsFolder_};
    if (watched) {
        // The last burst (or the start of the watch) hashed every card file and counted its cards.
        std::lock_guard lock(digestsMutex_);
        // keepDigestsOf dropped files that are gone, and unreadable files were erased by
        // fileDigest, so the sum covers the files last listed.
        for (const auto& [file, cached] : digests_) {
            book.cards += cached.digest.cards;
        }
        return book;
    }
    // File by file, so that only the cards of one piece are held at a time however many there are.
    const VCardFolder::Listing listing = VCardFolder::list(contactsFolder_, stop);
    for (const std::string& file : listing.files) {
        // fileDigest reuses every settled digest whose stamp still matches, so only changed files
        // are read.
        book.cards += fileDigest(file, stop).cards;
    }
    keepDigestsOf(listing.files);
    return book;
}

ContactsFetchResult VCardContactsStore::readCards(std::stop_token stop) const {
    ContactsFetchResult result;
    VCardFolder::Listing listing = VCardFolder::list(contactsFolder_, stop);
    result.errors = std::move(listing.errors);
    for (const std::string& file : listing.files) {
        // A fresh parser for each file, so that no parsing state carries from one file into the
        // next.
        VCardParser parser;
        try {
            const PiecewiseRead read = readFileInPieces(
                contactsFolder_ / file, limits_.largestFile, [&](std::string_view piece) { parser.feed(piece); }, stop,
                VCardFolder::readFailureContext(file));
            // A cut-short file keeps the cards read up to largestFile.
            if (read.cutShort()) {
                result.errors.push_back("The contacts file \u201C" + file +
                                        "\u201D is too large to read whole; the contacts at its end were left out.");
            }
        } catch (const FileSystemError& error) {
            result.errors.push_back(error.what());
            // A file that fails to read contributes no cards at all, even those parsed before the
            // failure, because finish and takeContacts are skipped.
            continue;
        }
        parser.finish();
        for (Contact& contact : parser.takeContacts()) {
            result.contacts.push_back(std::move(contact));
        }
    }
    return result;
}

CardDigest VCardContactsStore::fileDigest(const std::string& relativePath, std::stop_token stop) const {
    const fs::path path = contactsFolder_ / relativePath;
    // Drops any cached digest for the file and marks the kept digests stale if one was removed;
    // the result counts zero cards.
    const auto unreadable = [&] {
        std::lock_guard lock(digestsMutex_);
        keptDigestsStale_ = digests_.erase(relativePath) > 0 || keptDigestsStale_;
        return CardDigest{.digest = "unreadable"};
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return unreadable();
    }
    // The stamp is device, inode, size and both change times; a cached digest is reused only while
    // all of them match.
    CachedDigest fresh{.digest = {.stamp = {.device = info.st_dev,
                                            .inode = info.st_ino,
                                            .size = info.st_size,
                                            .modified = nanoseconds(info.st_mtim),
                                            .changed = nanoseconds(info.st_ctim)}}};
    {
        std::lock_guard lock(digestsMutex_);
        // The kept file is read lazily, once, on the first call. try_emplace lets digests already
        // in memory win over kept ones.
        if (!keptDigestsRead_ && !limits_.keptDigests.empty()) {
            // Only settled digests were kept.
            try {
                for (auto& [file, kept] :
                     CardDigestsFile::parse(readOwnFile(limits_.keptDigests, largestKeptDigests))) {
                    digests_.try_emplace(file, CachedDigest{.digest = std::move(kept), .settled = true});
                }
            } catch (const FileSystemError&) {
                // None kept, or not readable: every card is read.
            }
        }
        // Set even when reading failed, so that a missing or unreadable kept file is not retried.
        keptDigestsRead_ = true;
        if (const auto it = digests_.find(relativePath);
            it != digests_.end() && it->second.settled && it->second.digest.stamp == fresh.digest.stamp) {
            return it->second.digest;
        }
    }

    // Taken before reading: a file changed during the read then has a change time after now and
    // cannot count as settled. With a 2 s settling window, a file changed 5 s earlier is settled;
    // one changed 1 s earlier is hashed again next time.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    Sha256 hash;
    // Counted as the cards are read, one piece at a time: the count holds no card for long.
    VCardParser cards;
    std::size_t count = 0;
    try {
        const PiecewiseRead read = readFileInPieces(
            path, limits_.largestFile,
            [&](std::string_view piece) {
                hash.update(piece);
                cards.feed(piece);
                // Contacts are taken after each piece, so the parser never holds more than a
                // piece's worth while the count grows.
                count += cards.takeContacts().size();
            },
            stop);
        // Past the limit only the size counts, as only that much is ever read.
        hash.update(std::string(1, '\0') + "size " + std::to_string(read.fileSize));
    } catch (const FileSystemError&) {
        return unreadable();
    }
    cards.finish();
    // Adds the cards that only finish completes, such as the last one in the file.
    fresh.digest.cards = count + cards.takeContacts().size();
    const Sha256::Digest digest = hash.finish();
    fresh.digest.digest.assign(digest.begin(), digest.end());
    fresh.settled =
        nanoseconds(now) - std::max(fresh.digest.stamp.modified, fresh.digest.stamp.changed) > limits_.settling.count();
    std::lock_guard lock(digestsMutex_);
    // Only settled digests are ever kept on disk, so only they make the kept file stale.
    keptDigestsStale_ = keptDigestsStale_ || fresh.settled;
    digests_[relativePath] = fresh;
    return fresh.digest;
}

void VCardContactsStore::keepDigestsOf(const std::vector<std::string>& files) const {
    std::lock_guard lock(digestsMutex_);
    // Files that are gone need no digest any more.
    keptDigestsStale_ = std::erase_if(digests_,
                                      [&](const auto& entry) {
                                          // binary_search needs files sorted, which
                                          // VCardFolder::list guarantees.
                                          return !std::binary_search(files.begin(), files.end(), entry.first);
                                      }) > 0 ||
                        keptDigestsStale_;
    if (!keptDigestsStale_ || limits_.keptDigests.empty()) {
        return;
    }
    CardDigests settled;
    for (const auto& [file, cached] : digests_) {
        if (cached.settled) {
            settled.emplace(file, cached.digest);
        }
    }
    try {
        // Into the data folder as it is: a missing one is made by the first saved queue.
        if (fs::is_directory(limits_.keptDigests.parent_path())) {
            writeFileAtomically(limits_.keptDigests, CardDigestsFile::encoded(settled), 0600);
        }
        // Cleared even when the folder is missing, so no write is attempted again until another
        // settled digest changes.
        keptDigestsStale_ = false;
    } catch (const FileSystemError&) {
        // Kept next time; until then the next start reads the cards again.
    }
}

std::string VCardContactsStore::historyToken(const std::optional<ContactsAccessDecision>& decision,
                                             std::stop_token stop) const {
    Sha256 hash;
    // The per-file part is the relative path, a zero byte, then the file's digest, in the sorted
    // listing order.
    const VCardFolder::Listing listing = VCardFolder::list(contactsFolder_, stop);
    for (const std::string& file : listing.files) {
        hash.update(file);
        hash.update(std::string_view("\0", 1));
        hash.update(fileDigest(file, stop).digest);
    }
    for (const std::string& error : listing.errors) {
        // Listing errors are included, so a folder that becomes unlistable changes the token.
        hash.update(error);
    }
    // As a side effect, digests of files that are gone are pruned and the settled ones are kept.
    keepDigestsOf(listing.files);
    hash.update(std::string_view("\0decision\0", 10));
    if (decision) {
        std::vector<std::string> allowed = decision->allowed;
        // Sorted, so the order in which identifiers were stored does not change the token.
        std::sort(allowed.begin(), allowed.end());
        hash.update(std::to_string(static_cast<int>(decision->status)));
        for (const std::string& identifier : allowed) {
            hash.update(std::string_view("\0", 1));
            hash.update(identifier);
        }
    }
    const Sha256::Digest digest = hash.finish();
    return {digest.begin(), digest.end()};
}

std::optional<std::string> VCardContactsStore::currentHistoryToken() const {
    {
        // Every change since was announced by a burst, which worked the token out anew.
        std::lock_guard lock(watchMutex_);
        if (watcher_ && lastObserved_) {
            // Holds nullopt when the last burst found reading not allowed, just as the path below
            // returns.
            return lastObserved_->second;
        }
    }
    const auto decision = readDecision();
    if (!allowsReading(status(decision))) {
        return std::nullopt;
    }
    return historyToken(decision, {});
}

VCardContactsStore::Observed VCardContactsStore::observed(std::stop_token stop) const {
    const auto decision = readDecision();
    const ContactsAuthorizationStatus current = status(decision);
    // The token is computed only when reading is allowed; otherwise the pair carries nullopt.
    return {current, allowsReading(current) ? std::optional(historyToken(decision, stop)) : std::nullopt};
}

void VCardContactsStore::watcherSawBurst(std::stop_token stop) {
    for (;;) {
        uint64_t writes = 0;
        {
            std::unique_lock lock(watchMutex_);
            // Waits for any write of ours to finish, and returns without posting if stopped.
            if (!answerWritten_.wait(lock, stop, [&] { return !writingAnswer_; })) {
                return;
            }
            writes = answersWritten_;
        }
        // Read outside the lock, because hashing may be slow and recordDecision needs watchMutex_
        // meanwhile.
        Observed now = observed(stop);
        std::lock_guard lock(watchMutex_);
        if (writingAnswer_ || answersWritten_ != writes) {
            continue;  // an answer of ours came meanwhile: what was read may be from either side of it
        }
        if (now == lastObserved_) {
            return;  // touched, but nothing the program reads changed
        }
        lastObserved_ = std::move(now);
        // Each burst that moved the state is announced once, through the main queue.
        observers_.post(mainQueue_);
        return;
    }
}

ContactsChangeSubscription VCardContactsStore::subscribe(std::function<void()> onChange) {
    // The observer is added before watching starts, so a burst soon after the start can reach it.
    ContactsChangeSubscription subscription = observers_.add(std::move(onChange));
    startWatching();
    return subscription;
}

void VCardContactsStore::startWatching() {
    std::lock_guard lock(watchMutex_);
    // Safe to call repeatedly: only the first successful call makes a watcher. A failed attempt
    // leaves watcher_ null, so a later call tries again.
    if (!watcher_) {
        try {
            watcher_ = std::make_unique<FileTreeWatcher>(
                std::vector<FileTreeWatcher::Target>{{contactsFolder_, true}, {decisionFile(), false}},
                [this](std::stop_token stop) { watcherSawBurst(stop); }, limits_.watching);
            // Computed while holding watchMutex_, which watcherSawBurst also takes, so no burst is
            // compared before this baseline is in place.
            lastObserved_ = observed({});
        } catch (const std::system_error&) {
            // No inotify: changes go unannounced, but the history token still tells them apart.
        }
    }
}

}  // namespace nudgerly
