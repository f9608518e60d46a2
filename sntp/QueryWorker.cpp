#include "sntp/QueryWorker.h"

#include "sntp/AdjustLocalClock.h"
#include "sntp/IdSNTP.h"

#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvel {

// The one way back from a thread to the owner. Closing it under the lock
// is what lets the worker go without waiting: a thread that finishes later
// finds it closed and posts nothing.
struct TQueryWorker::TChannel {
    std::mutex mutex;
    bool open = true;
    TPost post;
    TCompletion completion;
};

TQueryWorker::TQueryWorker(TClientFactory makeClient, std::shared_ptr<IClockSetter> clockSetter,
                           std::shared_ptr<ISettingMark> settingMark, TArrivalClock arrivalClock,
                           TPost post, TCompletion completion)
    : makeClient_(std::make_shared<const TClientFactory>(std::move(makeClient))),
      clockSetter_(std::move(clockSetter)), settingMark_(std::move(settingMark)),
      arrivalClock_(std::make_shared<const TArrivalClock>(std::move(arrivalClock))),
      channel_(std::make_shared<TChannel>()) {
    channel_->post = std::move(post);
    channel_->completion = std::move(completion);
}

TQueryWorker::~TQueryWorker() {
    TPost post;
    TCompletion completion;
    {
        const std::lock_guard lock(channel_->mutex);
        channel_->open = false;
        // Whatever the owner's functions hold goes with the worker, not with
        // the last thread that happens to end.
        post = std::move(channel_->post);
        completion = std::move(channel_->completion);
    }
}

void TQueryWorker::Start(TQueryTicket ticket, TQueryOrder order) {
    std::thread([makeClient = makeClient_, clockSetter = clockSetter_, settingMark = settingMark_,
                 arrivalClock = arrivalClock_, channel = channel_, ticket,
                 order = std::move(order)] {
        TQueryOutcome outcome = Run(*makeClient, *clockSetter, *settingMark, *arrivalClock, order);
        const std::lock_guard lock(channel->mutex);
        if (!channel->open) {
            return;
        }
        channel->post([channel, ticket, outcome = std::move(outcome)]() mutable {
            TCompletion completion;
            {
                const std::lock_guard ownerLock(channel->mutex);
                if (!channel->open) {
                    return;
                }
                // A copy, so that a completion that ends the worker does not
                // destroy the function while it runs.
                completion = channel->completion;
            }
            completion(ticket, std::move(outcome));
        });
    }).detach();
}

TQueryOutcome TQueryWorker::Run(const TClientFactory& makeClient, IClockSetter& clockSetter,
                                ISettingMark& settingMark, const TArrivalClock& arrivalClock,
                                const TQueryOrder& order) {
    TQueryOutcome outcome;
    // Nothing may leave a thread of its own: what the query itself meets is
    // in its result, and anything else (no client could be made, the clock
    // setter failed) becomes the outcome's reason here.
    try {
        // Held from before the query: an offset measured while another
        // window's setting waited on the user would move the clock a second
        // time once that one is through. Where no mark can be had at all,
        // the setting goes ahead, as it would without the state folder.
        std::optional<TSettingMarkTaken> mark;
        if (order.kind != TQueryKind::Refresh) {
            mark.emplace(settingMark.Take());
        }
        const auto set = [&](double offsetDays) {
            if (mark->State() == TSettingMarkTaken::TState::HeldElsewhere) {
                return TClockSetOutcome{TClockSetResult::AnotherSettingUnderWay, {}};
            }
            return AdjustLocalClock(offsetDays, clockSetter);
        };
        if (order.kind == TQueryKind::SetClock) {
            outcome.clockSet = set(order.offsetDays);
            return outcome;
        }
        const std::unique_ptr<TIdSNTP> client = makeClient(order.host);
        client->SetHost(order.host);
        outcome = client->Ask();
        // Dated before the clock is set: the setting may wait half a minute for
        // the user, and the reply would then be carried from far too late.
        if (outcome.reply) {
            outcome.arrivedMs = arrivalClock();
        }
        if (order.kind == TQueryKind::Sync && outcome.reply && outcome.reply->usable) {
            outcome.clockSet = set(outcome.reply->offsetDays);
        }
    } catch (...) {
        outcome.error = CurrentQueryError();
    }
    return outcome;
}

} // namespace quorvel
