// The launcher as Program::Main runs it, with its services pointed at the address given as the
// first argument instead of the built-in ones. A second argument "fail" makes an event handler
// fail once the user interface runs. SIGTERM ends the user interface as closing the window would.
#include "App.h"
#include "Program.h"

#include "ui/AppBuilder.h"

#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string address;
bool failInHandler = false;
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnTerminate(int) {
    stopRequested = 1;
}

class ProbeApp : public twk::launcher::App {
public:
    ProbeApp(int& argc, char** argv) : App(argc, argv) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [] {
            if (stopRequested) {
                QCoreApplication::exit(0);
            }
        });
        poll->start(20);
    }

    void OnFrameworkInitializationCompleted() override {
        App::OnFrameworkInitializationCompleted();
        if (failInHandler) {
            QTimer::singleShot(0, this, [] { throw std::runtime_error("The probe failed on purpose."); });
        }
    }

protected:
    void ConfigureServices(twk::launcher::ServiceRegistry& services) override {
        twk::launcher::MainWindowViewModelOptions options;
        options.PortalUrl = address;
        options.WebsiteUrl = address;
        RegisterServices(services, address, options);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: twk-startup-launcher ADDRESS [fail] [Qt arguments]\n");
        return 2;
    }
    address = argv[1];
    int first = 2;
    if (argc > 2 && std::string_view(argv[2]) == "fail") {
        failInHandler = true;
        first = 3;
    }
    std::vector<char*> rest{argv[0]};
    for (int i = first; i < argc; ++i) {
        rest.push_back(argv[i]);
    }
    rest.push_back(nullptr);
    std::signal(SIGTERM, OnTerminate);

    const int exitCode =
        twk::launcher::Program::Main(static_cast<int>(rest.size() - 1), rest.data(),
                                     twk::ui::AppBuilder::Configure<ProbeApp>().LogToTrace());
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
