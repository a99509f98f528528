/*
 * Connects the numeric service types to the sign-in flows: startSignIn() picks the flow for a
 * type, the two call-back methods pass the browser's URL on, and the factory at the end builds the
 * object that does both.
 */
#include "publishing/preferences/PublishSignIns.h"

#include "platform/NotificationCenter.h"
#include "platform/TimerDriver.h"
#include "publishing/signin/ServiceSignInFlows.h"
#include "publishing/signin/SignInCredentials.h"

namespace {

class FlowsSignIns : public PublishSignIns
{
public:
    explicit FlowsSignIns(ServiceSignInFlows::Environment environment) : m_flows(std::move(environment)) {}

    void startSignIn(quint64 type, QAbstractButton *sender) override
    {
        // A type without a case starts nothing and reports nothing, so callers can ask
        // isSignInType() first.
        switch (type) {
        case 11:
            m_flows.addWordpressComServicesAction();
            break;
        case 15:
            m_flows.addEvernoteServicesAction(sender);
            break;
        case 16:
            m_flows.addEvernoteChinaServicesAction(sender);
            break;
        case 17:
            m_flows.addBloggerServicesAction();
            break;
        case 20:
            m_flows.addTumblrOAuthServicesAction(sender);
            break;
        case 23:
            m_flows.addYuqueOAuthServicesAction();
            break;
        case 200:
            m_flows.addImgUploadGooglePhotosAction();
            break;
        case 201:
            m_flows.addImgUploadImgurAction();
            break;
        case 206:
            m_flows.addMSMSImgUploadAction();
            break;
        default:
            break;
        }
    }
    void wordpressComCallback(const QString &url) override { m_flows.doParseWordpressCOMOAuthCallback(url); }
    void imgurCallback(const QString &url) override { m_flows.doParseImgUploadImgurOAuthCallback(url); }

private:
    // The same object starts a sign-in and receives its call-back, so this adapter must outlive a
    // sign-in that is waiting for the browser.
    ServiceSignInFlows m_flows;
};

} // namespace

// Repeats the cases of startSignIn() and must change with them; a type added only here would be
// accepted but start no flow.
bool PublishSignIns::isSignInType(quint64 type)
{
    switch (type) {
    case 11:
    case 15:
    case 16:
    case 17:
    case 20:
    case 23:
    case 200:
    case 201:
    case 206:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<PublishSignIns> makeServiceSignInFlows(SignInHost &host, QMRPublishingServiceManager &services)
{
    // The values are matched by position, so their order must follow what Environment expects.
    return std::make_unique<FlowsSignIns>(ServiceSignInFlows::Environment{
        host, services, SignInCredentials::current(), velto::platform::NotificationCenter::defaultCenter(),
        velto::platform::TimerDriver::mainLoop(), nullptr, nullptr, nullptr, nullptr});
}
