/*
 * Passes the agents pages' reads and calls on to one shared `ZentrovaModel`, through a class that
 * only the factory at the end can name. The adapter stores no results, so each read asks the model
 * again.
 */
#include "app/Agents/AgentInstallCenter.hpp"
#include "app/UI/Agents/AgentPagesModel.hpp"
#include "app/ZentrovaModel.hpp"
#include "store/Visibility/VisibilitySnapshot.hpp"

namespace zentrova::app {

namespace {

class LiveAgentPagesModel final : public AgentPagesModel {
public:
    // The pointer is followed without a check in each method, so it must not be null. Shared
    // ownership keeps the model alive as long as the adapter.
    explicit LiveAgentPagesModel(std::shared_ptr<ZentrovaModel> model)
        : model_(std::move(model)) {}

    store::VisibilitySnapshot visibility() override { return model_->visibility(); }
    DependencySnapshot dependencies() override { return model_->dependencies().get(); }
    std::shared_ptr<AgentInstallCentering> installCenter() override {
        // The read that makes the page follow the center's statuses.
        (void)model_->installStatusRevision().get();
        return model_->installCenter();
    }
    void hideAgent(const std::string& agentID) override { model_->hideAgent(agentID); }
    void openTerminalLogin(const std::string& command) override { model_->openTerminalLogin(command); }
    void showParentPage() override { model_->showParentPage(); }

private:
    std::shared_ptr<ZentrovaModel> model_;
};

} // namespace

std::shared_ptr<AgentPagesModel> makeLiveAgentPagesModel(std::shared_ptr<ZentrovaModel> model) {
    return std::make_shared<LiveAgentPagesModel>(std::move(model));
}

} // namespace zentrova::app
