/*
 * Reads a lookback window of the Gmail inbox into one ConversationBatch. run gets an access token
 * through the Steps callback and reads the profile to learn the account's own address. It then
 * pages through message references up to listingLimit, reduces them to distinct thread IDs, and
 * fetches those in chunks of GmailThreadFetcher::chunkSize, reporting progress after each chunk.
 * Threads whose fetch failed are counted into a warning and listed as unavailable; the rest are
 * converted into conversations. The stop token is checked between chunks and between threads, and
 * a stop ends the refresh with CancelledError.
 */
#include "sources/gmail/GmailInboxRefresh.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "core/CancelledError.h"
#include "core/RawEnum.h"
#include "review/LookbackWindow.h"
#include "sources/gmail/GmailThreadConversion.h"
#include "sources/gmail/oauth/GmailError.h"

namespace nudgerly::GmailInboxRefresh {
namespace {

using Kind = GmailThreadFetchOutcome::Kind;

void throwIfStopped(std::stop_token stop) {
    if (stop.stop_requested()) {
        throw CancelledError();
    }
}

// Pages through the listing, up to 100 references a request, until Gmail gives no next page token
// or the gathered count reaches listingLimit. The limit is checked only after a whole page is
// added, so the result can pass it by up to a page: with a limit of 500 and 450 gathered, one more
// full page gives 550.
std::vector<GmailMessageReference> listReferences(LookbackWindow lookback, const std::string& token, const Steps& steps,
                                                  std::stop_token stop) {
    std::vector<GmailMessageReference> references;
    std::optional<std::string> pageToken;
    for (;;) {
        // The first report, with nothing gathered yet, shows the "Listing" line; later ones show
        // the running count.
        steps.report({.detail = listingLine(lookback, references.size())});
        // pageToken is empty for the first request, then carries the token the previous page
        // returned.
        const auto page = steps.api.api<GmailMessageList>(
            GmailApiClient::messagesPath,
            {{"q", listingQuery(lookback)}, {"labelIds", "INBOX"}, {"maxResults", "100"}, {"pageToken", pageToken}},
            token, stop);
        // A page with no messages adds nothing but can still point to a further page.
        if (page.messages) {
            references.insert(references.end(), page.messages->begin(), page.messages->end());
        }
        if (!page.nextPageToken || references.size() >= listingLimit) {
            return references;
        }
        pageToken = page.nextPageToken;
    }
}

}  // namespace

// A window whose raw value is 7 gives "newer_than:7d in:inbox …", with promotions, social, forums,
// spam and trash excluded.
std::string listingQuery(LookbackWindow lookback) {
    return "newer_than:" + std::to_string(toRaw(lookback)) +
           "d in:inbox -category:promotions -category:social -category:forums -in:spam -in:trash";
}

std::string listingLine(LookbackWindow lookback, std::size_t referencesSoFar) {
    if (referencesSoFar == 0) {
        return "Listing messages from the last " + std::to_string(toRaw(lookback)) + " days";
    }
    return "Found " + std::to_string(referencesSoFar) + " messages; checking for more";
}

// Keeps each thread ID once, in first-seen order, so several messages of one thread lead to a
// single fetch. The set holds views into `references`, which outlives it.
std::vector<std::string> threadIDs(const std::vector<GmailMessageReference>& references) {
    std::vector<std::string> ids;
    std::unordered_set<std::string_view> seen;
    for (const auto& reference : references) {
        if (seen.insert(reference.threadID).second) {
            ids.push_back(reference.threadID);
        }
    }
    return ids;
}

// No failures give no warning; 1 gives "1 conversation", 3 gives "3 conversations".
std::optional<std::string> warning(std::size_t failedCount) {
    if (failedCount == 0) {
        return std::nullopt;
    }
    return "Gmail refreshed, but " + std::to_string(failedCount) + " conversation" + (failedCount == 1 ? "" : "s") +
           " could not be fetched after retrying. Nudgerly kept the previous queue entries for those conversations.";
}

ConversationBatch run(LookbackWindow lookback, const Steps& steps, std::stop_token stop) {
    steps.report({.detail = "Checking Gmail authorization"});
    const std::string token = steps.accessToken(stop);

    steps.report({.detail = "Reading Gmail account details"});
    const auto profile = steps.api.api<GmailProfile>(GmailApiClient::profilePath, {}, token, stop);

    const auto references = listReferences(lookback, token, steps, stop);
    const auto ids = threadIDs(references);
    const auto total = static_cast<int64_t>(ids.size());
    // The total counts distinct threads, not messages, so progress runs from 0 to the number of
    // fetches.
    steps.report({.detail = std::string(fetchingLine), .completed = 0, .total = total});

    std::vector<GmailThread> fetched;
    std::set<std::string> failed;
    // Slices the IDs into chunks; the min keeps the last slice in range. For example, 250 IDs with
    // a chunk size of 100 give 0–99, 100–199 and 200–249.
    for (std::size_t start = 0; start < ids.size(); start += GmailThreadFetcher::chunkSize) {
        const std::vector<std::string> chunk(
            ids.begin() + static_cast<std::ptrdiff_t>(start),
            ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + GmailThreadFetcher::chunkSize)));
        for (auto& outcome : steps.fetcher.fetch(chunk, token, stop)) {
            switch (outcome.kind) {
                case Kind::fetched: fetched.push_back(std::move(*outcome.thread)); break;
                case Kind::failed: failed.insert(outcome.threadID); break;
                // A cancelled fetch ends the whole refresh, and threads already fetched are
                // dropped with it.
                case Kind::cancelled: throw CancelledError();
            }
        }
        // Checked after every chunk, so a stop that arrives between chunks never starts another
        // fetch.
        throwIfStopped(stop);
        steps.report({.detail = std::string(fetchingLine),
                      .completed = static_cast<int64_t>(fetched.size() + failed.size()),
                      .total = total});
    }
    // When every listed thread failed, the refresh throws instead of returning an empty batch with
    // a warning. An empty listing still gives an empty batch.
    if (!ids.empty() && fetched.empty()) {
        throw GmailError::google(std::string(allFailedMessage));
    }

    steps.report({.detail = "Preparing conversations for local review"});
    ConversationBatch batch;
    for (const auto& thread : fetched) {
        throwIfStopped(stop);
        // A thread that yields no conversation is left out silently; it counts neither as fetched
        // into the batch nor as failed.
        if (auto conversation = GmailThreadConversion::conversation(thread, profile.emailAddress)) {
            batch.conversations.push_back(std::move(*conversation));
        }
    }
    batch.generatedAt = steps.clock.now();
    batch.lookback = lookback;
    // Counts every listed reference, including those of failed threads and of threads that gave no
    // conversation.
    batch.messageCount = static_cast<int64_t>(references.size());
    batch.activeConversations = static_cast<int64_t>(batch.conversations.size());
    // A conversation ends inbound when its latest message is not from the account; one with no
    // messages never counts.
    batch.inboundEndingCount = std::ranges::count_if(batch.conversations, [](const Conversation& conversation) {
        return !conversation.messages.empty() && !conversation.messages.back().fromMe;
    });
    batch.warning = warning(failed.size());
    // Failed thread IDs are mapped to conversation IDs, so the caller can keep its previous
    // entries for them.
    for (const auto& id : failed) {
        batch.unavailableConversationIDs.insert(GmailThreadConversion::conversationID(id));
    }
    return batch;
}

}  // namespace nudgerly::GmailInboxRefresh
