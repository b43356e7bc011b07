// The image loader against the loopback service: pictures, answers that are no picture, a picture
// too large, addresses it refuses, and loads replaced or cancelled before their answer.
#include "vireola/online/image_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/base/utf.h"
#include "platform/ui/winuser.h"
#include "testing/fake_service.h"
#include "testing/image_builder.h"

namespace {

using namespace std::chrono_literals;
using vireola::testing::FakeResponse;

// Notes the states the loader announces.
class StateLog : public sigslot::has_slots<> {
public:
    void OnState(GET_IMAGE_STATE state) { states.push_back(state); }
    std::vector<GET_IMAGE_STATE> states;
};

class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        loader_ = CreateImageLoader();
        ASSERT_TRUE(loader_);
        loader_->StateSignal().connect(&log_, &StateLog::OnState);
        const std::vector<uint8_t> png = vireola::testing::MakeBandsPng(3, 4, {0xFFFF0000, 0xFF00FF00});
        FakeResponse picture;
        picture.contentType = "image/png";
        picture.body.assign(png.begin(), png.end());
        service_.Route("GET", "/ad.png", picture);
        picture.delay = 300ms;
        service_.Route("GET", "/slow.png", picture);
        picture.delay = 900ms;
        service_.Route("GET", "/slower.png", picture);
        service_.Route("GET", "/missing.png", FakeResponse{404, "text/html", {}, "<html>not found</html>"});
        service_.Route("GET", "/text", FakeResponse{200, "image/png", {}, "this is no picture"});
        FakeResponse huge;
        huge.contentType = "image/png";
        huge.body.assign(50u << 20, 'x');
        huge.body.replace(0, png.size(), std::string(png.begin(), png.end()));
        service_.Route("GET", "/huge.png", huge);
    }
    // Runs the thread's message loop until `count` states came; the limit only guards against a hang.
    void WaitForStates(size_t count) {
        for (auto end = std::chrono::steady_clock::now() + 60s;
             log_.states.size() < count && std::chrono::steady_clock::now() < end;) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }
    BOOL Load(const std::string& path) { return loader_->Load(service_.UrlW(path).c_str()); }

    vireola::testing::FakeService service_;
    std::shared_ptr<IImageLoader> loader_;
    StateLog log_;
};

TEST_F(ImageLoaderTest, OnlyAPictureOfAGoodAnswerIsASuccess) {
    struct Case {
        std::u16string url;
        GET_IMAGE_STATE state;
    } cases[] = {
        {service_.UrlW("/ad.png"), GET_IMAGE_SUCCESS},
        {service_.UrlW("/missing.png"), GET_IMAGE_FAILED},
        {service_.UrlW("/text"), GET_IMAGE_FAILED},
        {service_.UrlW("/huge.png"), GET_IMAGE_FAILED},
        {u"http://127.0.0.1:1/unreachable.png", GET_IMAGE_FAILED},
        {u"file:///etc/passwd", GET_IMAGE_FAILED},
        {u"ftp://127.0.0.1/ad.png", GET_IMAGE_FAILED},
    };
    for (const Case& c : cases) {
        log_.states.clear();
        ASSERT_TRUE(loader_->Load(c.url.c_str()));
        WaitForStates(1);
        EXPECT_EQ(log_.states, std::vector<GET_IMAGE_STATE>{c.state}) << vireola::Utf16ToUtf8(c.url);
        std::shared_ptr<Gdiplus::Image> image;
        EXPECT_EQ(loader_->GetImage(&image), c.state == GET_IMAGE_SUCCESS);
        if (c.state == GET_IMAGE_SUCCESS) {
            EXPECT_EQ(image->GetWidth(), 6u);
            EXPECT_EQ(image->GetHeight(), 4u);
        }
    }
    EXPECT_FALSE(loader_->Load(u""));
    EXPECT_FALSE(loader_->Load(nullptr));
}

TEST_F(ImageLoaderTest, OnlyTheLastLoadIsAnnounced) {
    // The first answer is held back; the second load replaces it before it comes.
    ASSERT_TRUE(Load("/slow.png"));
    ASSERT_TRUE(Load("/missing.png"));
    WaitForStates(1);
    // A cancelled load says nothing either. The load after it answers later than both held-back
    // answers, so they have come and gone when it is heard.
    ASSERT_TRUE(Load("/slow.png"));
    EXPECT_TRUE(loader_->Cancel());
    ASSERT_TRUE(Load("/slower.png"));
    WaitForStates(2);
    EXPECT_EQ(log_.states, (std::vector<GET_IMAGE_STATE>{GET_IMAGE_FAILED, GET_IMAGE_SUCCESS}));
}

TEST_F(ImageLoaderTest, ALoaderGoneBeforeItsAnswerHearsNothing) {
    StateLog gone;
    {
        std::shared_ptr<IImageLoader> loader = CreateImageLoader();
        loader->StateSignal().connect(&gone, &StateLog::OnState);
        loader->Load(service_.UrlW("/slow.png").c_str());
    }
    // The fixture's loader answers after the one that went.
    ASSERT_TRUE(Load("/slower.png"));
    WaitForStates(1);
    EXPECT_EQ(log_.states, std::vector<GET_IMAGE_STATE>{GET_IMAGE_SUCCESS});
    EXPECT_TRUE(gone.states.empty());
}

}  // namespace
