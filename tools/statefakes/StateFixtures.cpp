/*
 * Builds named PublishedState fixtures that describe the app at points such as first run, model
 * download, refresh, selection and failure, each made from a reference time. Most fixtures start
 * from setUp or ready and change a few fields on the returned copy. fixtureItems and markupItems
 * supply review items, fixtureSnapshot wraps them with fixed counts and windows, and
 * withSelectedItem copies one snapshot before editing an item in it. stateFixtures builds the list
 * once, stateFixture finds one by name and throws if there is none, and everyCompletionIdentity
 * gathers the completion keys of every item in a state.
 */
#include "statefakes/StateFixtures.h"

#include <algorithm>
#include <stdexcept>

#include "modelpacks/ModelPack.h"
#include "platform/system/UserFolders.h"
#include "sources/gmail/oauth/GmailError.h"

namespace nudgerly::test {
namespace {

// Seconds, kept as double because they are passed to addingSeconds with a sign flip.
constexpr double hour = 3600;
constexpr double day = 86400;

// Builds a ReviewItem and derives three fields from id and source. For example, "messages-done"
// gets completion key "completion-v1:messages-done" and open URL "sms:messages-done". A Gmail item
// gets the inbox URL and is not marked as a known contact.
ReviewItem item(std::string id, ReviewSource source, ReviewStatus status, std::string person, std::string date,
                std::optional<Date> timestamp, std::string summary, std::string verdict, std::string context) {
    // Designated initializers must follow ReviewItem's member order, which is why context comes
    // before verdict here although the parameters put verdict first.
    ReviewItem result{
        .id = std::move(id),
        .source = source,
        .status = status,
        .person = std::move(person),
        .date = std::move(date),
        .timestamp = timestamp,
        .summary = std::move(summary),
        .context = std::move(context),
        .verdict = std::move(verdict),
    };
    result.completionKey = "completion-v1:" + result.id;
    result.openURL =
        source == ReviewSource::messages ? "sms:" + result.id : "https://mail.google.com/mail/u/0/#inbox/" + result.id;
    result.isKnownContact = source == ReviewSource::messages;
    return result;
}

// The state of a machine that is set up: Contacts and Full Disk Access allowed, Basic Mode chosen.
PublishedState setUp(Date now) {
    PublishedState state;
    state.contactsPermission = ContactsPermission::granted;
    state.messagesPermission = MessagesPermission::granted;
    // Gmail is configured but not connected, so only a Messages snapshot is added below.
    state.gmailStatus = {.configured = true, .connected = false};
    state.selectedModelPack = ModelPack::nudgerlyDefault();
    state.modelPacks = ModelPack::nudgerlyPacks();
    state.modelDownloadState = ModelDownloadState::missing();
    state.needsModelChoice = false;
    // All three lookback windows are set to thirty.
    state.refreshLookbacks = {LookbackWindow::thirty, LookbackWindow::thirty, LookbackWindow::thirty};
    state.snapshots[ReviewSource::messages] =
        fixtureSnapshot(ReviewSource::messages, now, fixtureItems(ReviewSource::messages, now));
    state.activity = "Messages refreshed at 11:00 AM";
    return state;
}

// Set up with the default model installed and Gmail connected.
PublishedState ready(Date now) {
    // Starts from setUp, so permissions, model packs and the Messages snapshot carry over
    // unchanged.
    PublishedState state = setUp(now);
    state.modelDownloadState = ModelDownloadState::installed();
    state.modelAvailability = ModelAvailability::bundled();
    state.gmailStatus = {.configured = true, .connected = true, .email = "sam.rivera@example.com"};
    state.snapshots[ReviewSource::gmail] =
        fixtureSnapshot(ReviewSource::gmail, now, fixtureItems(ReviewSource::gmail, now));
    // This must equal the key item() derives for "messages-done". Otherwise the completed view
    // would show nothing.
    state.completed = {"completion-v1:messages-done"};
    state.activity = "Refreshed at 11:00 AM";
    return state;
}

// Nothing decided yet: the first start on a new machine.
PublishedState firstRun(Date) {
    // The date is unused and no snapshots are added, so the queue starts empty.
    PublishedState state;
    state.selectedModelPack = ModelPack::nudgerlyDefault();
    state.modelPacks = ModelPack::nudgerlyPacks();
    state.needsModelChoice = true;
    state.contactsPermission = ContactsPermission::notDetermined;
    state.messagesPermission = MessagesPermission::denied;
    state.gmailStatus = {.configured = true, .connected = false};
    state.section = Section::accounts;
    state.activity = "Choose your Local AI setup to begin";
    return state;
}

PublishedState downloading(Date now) {
    // Keeps the first-run fields, including needsModelChoice, and only grants Contacts on top.
    PublishedState state = firstRun(now);
    state.contactsPermission = ContactsPermission::granted;
    // The state and the progress carry the same byte counts: 1,234,567,890 of 2,497,280,000 is
    // about 49%, the "about half" of the fixture description.
    state.modelDownloadState = ModelDownloadState::downloading(1'234'567'890, 2'497'280'000);
    state.modelDownloadProgress = ModelDownloadProgress{1'234'567'890, 2'497'280'000};
    return state;
}

// Takes the state by value and returns the changed copy, so the caller's state is untouched.
PublishedState withRefresh(PublishedState state) {
    state.refreshingSources = {ReviewSource::messages, ReviewSource::gmail};
    // Gmail's entry sets no completed or total, so it keeps their default values. That is the
    // "without counts" case of the refreshing fixture.
    state.refreshProgressBySource = {
        {ReviewSource::messages,
         {.source = ReviewSource::messages, .detail = "Classifying conversations", .completed = 12, .total = 40}},
        {ReviewSource::gmail, {.source = ReviewSource::gmail, .detail = "Fetching inbox threads"}},
    };
    state.activity = "Classifying conversations";
    return state;
}

// Maya's message with a shared link (its picture is the screenshot tool's to add) and a suggested reply.
void withLinkAndReply(ReviewItem& item) {
    item.context = "Can you grab the kids Thursday? I have a late meeting. Here's the pickup info:";
    // Only the link's text fields are set here.
    item.messageLinkPreview = MessageLinkPreview{.title = "After-school pickup schedule \u00B7 Spring term",
                                                 .domain = "lincoln-elementary.example.org",
                                                 .url = "https://lincoln-elementary.example.org/pickup"};
    item.draft = "Yes, I can get them Thursday. What time is pickup?";
}

std::vector<StateFixture> makeFixtures() {
    // Each entry is a name, a description and a maker called with the reference time. Names are
    // matched exactly by stateFixture, and stateFixtures keeps this order.
    return {
        {"firstRun", "A new machine: no model choice, Contacts not asked, no Full Disk Access", firstRun},
        {"basicMode", "Basic Mode chosen, Contacts and Full Disk Access allowed, Messages scanned", setUp},
        {"ready", "The default model installed, Gmail connected, both sources scanned", ready},
        {"refreshing", "Both sources refreshing: Messages with counts, Gmail without",
         [](Date now) { return withRefresh(ready(now)); }},
        {"firstScan", "Set up, nothing scanned yet, the first Messages refresh running",
         [](Date now) {
             PublishedState state = setUp(now);
             // Drops the Messages snapshot that setUp added, so no source has results while the
             // first refresh runs.
             state.snapshots.clear();
             state.refreshingSources = {ReviewSource::messages};
             state.refreshProgressBySource = {
                 {ReviewSource::messages,
                  {.source = ReviewSource::messages, .detail = "Reading recent conversations"}}};
             return state;
         }},
        {"nothingScanned", "Set up, nothing scanned and nothing running",
         [](Date now) {
             PublishedState state = setUp(now);
             state.snapshots.clear();
             return state;
         }},
        {"completedView", "The completed items of both sources",
         [](Date now) {
             PublishedState state = ready(now);
             state.completionScope = QueueCompletionScope::completed;
             return state;
         }},
        {"downloading", "The default model downloading, about half received", downloading},
        {"paused", "The model download paused at half",
         [](Date now) {
             PublishedState state = downloading(now);
             state.modelDownloadState = ModelDownloadState::paused();
             return state;
         }},
        {"verifying", "The downloaded model being verified",
         [](Date now) {
             PublishedState state = downloading(now);
             state.modelDownloadState = ModelDownloadState::verifying();
             // Clears the byte counts that downloading set, so only the new download state
             // remains.
             state.modelDownloadProgress.reset();
             return state;
         }},
        {"downloadFailed", "The model download failed",
         [](Date now) {
             PublishedState state = downloading(now);
             state.modelDownloadState = ModelDownloadState::failed("The network connection was lost.");
             // As with verifying, the failed state is left with no progress counts.
             state.modelDownloadProgress.reset();
             return state;
         }},
        {"installedWithIssue", "The model installed, but its last run fell back to Basic Mode",
         [](Date now) {
             PublishedState state = ready(now);
             state.modelRuntimeIssue = "Local AI stopped responding, so Basic Mode reviewed this refresh.";
             state.modelRuntimeDiagnosticCode = "server-timeout";
             return state;
         }},
        {"removingModel", "The installed model being removed",
         [](Date now) {
             PublishedState state = ready(now);
             state.isRemovingModel = true;
             return state;
         }},
        {"switchingModel", "Switching to the larger model",
         [](Date now) {
             PublishedState state = ready(now);
             state.isSwitchingModel = true;
             return state;
         }},
        {"contactsDenied", "Contacts access denied, no Full Disk Access",
         [](Date now) {
             PublishedState state = setUp(now);
             state.contactsPermission = ContactsPermission::denied;
             state.messagesPermission = MessagesPermission::denied;
             state.snapshots.clear();
             return state;
         }},
        {"contactsLimited", "Contacts shared in part",
         [](Date now) {
             PublishedState state = ready(now);
             state.contactsPermission = ContactsPermission::limited;
             return state;
         }},
        {"gmailAuthorizing", "Waiting for the Google sign-in in the browser",
         [](Date now) {
             PublishedState state = setUp(now);
             state.gmailAuthorizationInProgress = true;
             state.activity = "Waiting for Google sign-in";
             return state;
         }},
        {"gmailDisconnecting", "Removing the saved Gmail authorization",
         [](Date now) {
             PublishedState state = ready(now);
             state.isDisconnectingGmail = true;
             return state;
         }},
        {"gmailUnavailable", "A build without a Gmail client",
         [](Date now) {
             PublishedState state = setUp(now);
             // Replaces the whole status, so configured and connected fall back to their defaults.
             // Only the client problem text is set, taken from GmailError's message for the
             // data-home path.
             state.gmailStatus = {.clientProblem =
                                      GmailError::missingOAuthClient(UserFolders::dataHome() / "nudgerly").what()};
             return state;
         }},
        {"deletingLocalData", "Local data being deleted",
         [](Date now) {
             PublishedState state = ready(now);
             state.isDeletingLocalData = true;
             state.activity = "Deleting local data";
             return state;
         }},
        {"errorAlert", "A refresh failure in the alert, its text looking like markup",
         [](Date now) {
             PublishedState state = ready(now);
             // The alert text holds tags on purpose, as the fixture description says.
             state.errorMessage = "Couldn't read <b>chat.db</b>: <img src=\"/etc/passwd\"> is not a database.";
             state.activity = "Messages refresh failed";
             return state;
         }},
        {"messagesDetail", "A Messages item selected: its message, a shared link and a suggested reply",
         [](Date now) {
             // withSelectedItem reads the Messages snapshot with at(), so the base state must
             // already contain it; ready does.
             return withSelectedItem(ready(now), ReviewSource::messages, "messages-maya", withLinkAndReply);
         }},
        {"gmailDetail", "A Gmail item selected, with a suggested reply",
         [](Date now) {
             return withSelectedItem(ready(now), ReviewSource::gmail, "gmail-interview", [](ReviewItem& item) {
                 item.context =
                     "Hi Sam,\n\nThanks again for your interest in the role. Would Tuesday 2pm or "
                     "Wednesday 10am work for a first interview? It will take about 45 minutes.\n\n"
                     "Best,\nDana";
                 item.draft = "Hi Dana, Tuesday at 2pm works well for me. Thanks!";
             });
         }},
        {"nothingCompleted", "The completed view with nothing completed, so nothing selected",
         [](Date now) {
             PublishedState state = ready(now);
             state.completionScope = QueueCompletionScope::completed;
             // Empties the set that ready filled, so the completed view has no items to select.
             state.completed.clear();
             return state;
         }},
        {"markup", "Items whose names and texts look like markup",
         [](Date now) {
             PublishedState state = setUp(now);
             // Replaces the normal Messages items with the single markup item.
             state.snapshots[ReviewSource::messages] = fixtureSnapshot(ReviewSource::messages, now, markupItems(now));
             return state;
         }},
    };
}

}  // namespace

Date fixtureNow() {
    // A fixed instant, so every fixture built from it gives the same timestamps.
    return Date::fromUnix(1'773'169'200);
}

std::vector<ReviewItem> fixtureItems(ReviewSource source, Date now) {
    // Converts an age in seconds to a time before now. For example, ago(hour + 18 * 60) is 4680
    // seconds earlier.
    const auto ago = [now](double seconds) { return now.addingSeconds(-seconds); };
    // Messages gets five items. Any other source gets the three Gmail items below.
    if (source == ReviewSource::messages) {
        return {
            item("messages-maya", source, ReviewStatus::reply, "Maya Chen", "Today at 10:42 AM", ago(hour + 18 * 60),
                 "Maya asked whether you can pick up the kids on Thursday.",
                 "A direct question is waiting for your answer",
                 "Can you grab the kids Thursday? I have a late meeting"),
            item("messages-jordan", source, ReviewStatus::action, "Jordan Ellis", "Mar 7", ago(3 * day),
                 "Jordan sent the lease renewal and needs it signed by Friday.", "A document needs your signature",
                 "Here's the renewal, can you sign by Friday?"),
            item("messages-priya", source, ReviewStatus::nudgerly, "Priya Raman", "Mar 2", ago(8 * day + hour),
                 "Priya shared photos from the hike; a quick thanks would be nice.",
                 "Friendly message with no question", "Photos from Saturday! What a day"),
            item("messages-long", source, ReviewStatus::reply,
                 "Alexandra Konstantinopoulou-Vanderberg (Neighbourhood Garden Committee)", "Mar 9",
                 ago(day + 2 * hour),
                 "Alexandra wants to know whether you can bring the folding tables, the big cooler and the extension "
                 "cords to Saturday's garden clean-up, and whether your van is free to take the green waste to the "
                 "depot afterwards.",
                 "Several requests in one message are still open", "Could you bring the tables and the cooler?"),
            item("messages-done", source, ReviewStatus::reply, "Leo Park", "Mar 5", ago(5 * day),
                 "Leo asked for the wifi password.", "A question you answered elsewhere", "What's the wifi password?"),
        };
    }
    // gmail-draft has no timestamp, only its date text.
    return {
        item("gmail-invoice", source, ReviewStatus::action, "Northwind Accounting", "Mar 3", ago(7 * day),
             "The March invoice is overdue; they ask you to confirm the payment date.",
             "A payment needs a date from you", "Please confirm when the March invoice will be paid."),
        item("gmail-interview", source, ReviewStatus::reply, "Dana Whitaker", "Today at 8:15 AM",
             ago(3 * hour + 45 * 60), "Dana offers two interview slots next week and asks which suits you.",
             "A scheduling question is open", "Would Tuesday 2pm or Wednesday 10am work for you?"),
        item("gmail-draft", source, ReviewStatus::nudgerly, "Rhea Okafor", "February 18", std::nullopt,
             "Rhea asked for feedback on her draft whenever you have time.", "No deadline was given",
             "No rush at all, but I'd love your thoughts on the draft."),
    };
}

std::vector<ReviewItem> markupItems(Date now) {
    // Every text field carries tags or an ampersand, so rendering can be checked against literal
    // markup.
    return {
        item("markup-1", ReviewSource::messages, ReviewStatus::reply, "<b>Bold</b> <img src=\"/etc/hostname\">",
             "Today at 9:00 AM", now.addingSeconds(-2 * hour),
             "<i>Summary</i> with <a href=\"https://example.com\">a link</a>", "<u>verdict</u> & more",
             "<h1>Heading</h1>"),
    };
}

std::shared_ptr<const ReviewSnapshot> fixtureSnapshot(ReviewSource source, Date now, std::vector<ReviewItem> items) {
    auto snapshot = std::make_shared<ReviewSnapshot>();
    // Generated one hour before now, with a seven-day window that ends at generation time.
    snapshot->generatedAt = now.addingSeconds(-hour);
    snapshot->windowStart = now.addingSeconds(-7 * day);
    snapshot->windowEnd = snapshot->generatedAt;
    // Counts are fixed per source and do not depend on the items passed in.
    snapshot->messageCount = source == ReviewSource::messages ? 1234 : 212;
    snapshot->activeConversations = source == ReviewSource::messages ? 56 : 31;
    // Always four more than the item count: five Messages items give 9, with clearedCount fixed at
    // 4.
    snapshot->inboundEndingCount = static_cast<int64_t>(items.size()) + 4;
    snapshot->clearedCount = 4;
    snapshot->items = std::move(items);
    return snapshot;
}

PublishedState withSelectedItem(PublishedState state, ReviewSource source, std::string_view id,
                                const std::function<void(ReviewItem&)>& change) {
    // at() throws std::out_of_range if the source has no snapshot. Copying into a new snapshot
    // leaves the original shared snapshot unchanged for other holders.
    auto snapshot = std::make_shared<ReviewSnapshot>(*state.snapshots.at(source));
    // An empty function skips editing, but the item is still selected.
    if (change) {
        for (ReviewItem& item : snapshot->items) {
            // Every item with this id is changed. If no id matches, nothing is edited, yet
            // selectedItemID is still set.
            if (item.id == id) {
                change(item);
            }
        }
    }
    state.snapshots[source] = std::move(snapshot);
    state.selectedItemID = std::string(id);
    return state;
}

const std::vector<StateFixture>& stateFixtures() {
    // Function-local static, so the list is built on the first call and reused afterwards.
    static const std::vector<StateFixture> fixtures = makeFixtures();
    return fixtures;
}

PublishedState stateFixture(std::string_view name, Date now) {
    const auto& fixtures = stateFixtures();
    // Matches on the name member through a projection and returns the first fixture with an equal
    // name.
    const auto found = std::ranges::find(fixtures, name, &StateFixture::name);
    if (found == fixtures.end()) {
        throw std::invalid_argument("There is no state fixture named \"" + std::string(name) + "\".");
    }
    // Builds a fresh state on each call, so callers may modify the result freely.
    return found->make(now);
}

std::unordered_set<std::string> everyCompletionIdentity(const PublishedState& state) {
    std::unordered_set<std::string> identities;
    // Walks every source's snapshot. Each snapshot pointer is dereferenced, so none may be null.
    for (const auto& [source, snapshot] : state.snapshots) {
        for (const ReviewItem& item : snapshot->items) {
            // Falls back to the id when an item has no completion key. The set keeps each identity
            // once, even when two items share it.
            identities.insert(item.completionKey.value_or(item.id));
        }
    }
    return identities;
}

}  // namespace nudgerly::test
