/*
 * Carries out a command-line request to keep the clock synchronised, or to stop, through the
 * platform's clock keeping. The host is first fitted to what the system offers. The outcome is
 * printed to stdout when it held and to stderr otherwise.
 */
#include "app/KeepingCommand.h"

#include "app/SystemPlatform.h"
#include "sntp/KeepingReport.h"

#include <QCoreApplication>

#include <cstdio>

namespace quorvel {

int RunKeepingCommand(int& argc, char** argv, TKeepingRequest request,
                      const std::string& defaultHost) {
    // The system bus wants an application object; a display is never asked for.
    const QCoreApplication application(argc, argv);
    TSystemPlatform platform;
    IClockKeeping& keeping = platform.Get().clockKeeping;
    const TKeepingOffer offer = keeping.Offer();
    // A switch-only service uses its own configured servers, so a host given on the command line
    // is warned about and then dropped.
    if (offer.switchOnly) {
        if (!request.host.empty()) {
            std::fprintf(stderr,
                         "quorvel: the system's time service uses the servers it is configured "
                         "with; %s is not used\n",
                         request.host.c_str());
        }
        request.host.clear();
    } else if (request.action == TKeepingRequest::TAction::Keep && request.host.empty()) {
        request.host = defaultHost;
    }
    const TKeepingOutcome outcome = keeping.Apply(request);
    // AlreadySo counts as held, so repeating a request still exits with 0.
    const bool held =
        outcome.result == TKeepingResult::Done || outcome.result == TKeepingResult::AlreadySo;
    // The message is built from the request as adjusted above, so it names the host actually used.
    const std::string text = KeepingMessageText({request, outcome, offer.switchOnly}) + '\n';
    std::fputs(text.c_str(), held ? stdout : stderr);
    return held ? 0 : 1;
}

} // namespace quorvel
