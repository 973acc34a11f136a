/*
 * Draws the scene from pont.qar while counting syncFlag40 commands into gBungeeStage, which picks
 * both what the view shows and what goes over it. Play takes the command, restarts the fades and
 * draws the view; EndFrame then reads the same stage and fades before the frame is presented. Play
 * returns only once the stage has reached 9, whether its frames last that long or not.
 */
#include "parts/BungeePart.h"

#include "assets/qarFileBitmap.h"
#include "core/qarException.h"
#include "parts/DemoSync.h"
#include "render/qarRenderContext.h"

int gBungeeStage = 0;

namespace {

// Turns a missing node into an exception while the part is being built, so Play can use cylinder,
// loft and jumper without testing them.
qarNode* Required(qarScene& scene, const char* name)
{
    qarNode* node = scene.FindNode(name);
    if (!node)
        throw qarFileException(qarString("Load error on file pont.qar: no node ") + name);
    return node;
}

// Bands of the banded picture: first row and height.
constexpr int kBandTop[3] = {15, 70, 124};
// The bands adjoin: 15 + 55 = 70 and 70 + 54 = 124, so changing a height moves the next top.
constexpr int kBandHeight[3] = {55, 54, 57};

}  // namespace

BungeePart::BungeePart(qarRenderContext* context) : DemoPart(context, "pont.qar")
{
    cylinder = Required(*this, "Cylinder01");
    loft = Required(*this, "Loft01");
    jumper = Required(*this, "bungy");
    caption = PartLoadImage("theway.gif", false);
    banded = PartLoadImage("nofff.jpg", false);
    dropping = PartLoadImage("freetxt.gif", false);
    ground = PartLoadImage("freegrnd.jpg", false);
    closingPicture = PartLoadImage("bungee.jpg", false);
}

void BungeePart::SetMeshesVisible(int visible)
{
    for (qarNode* node : nodes)
        if (node->Cast(KindMesh))
            node->visible = visible;
}

void BungeePart::Play(qarDevice*, int blended)
{
    {
        PartViewSaver saver;
        CheckCamera();
        const uint32_t t0 = PartNow();
        float time = float(startFrame);
        while (time < float(endFrame)) {
            frameTime = time;
            // The bridge: the loft from 860 to 915, the cylinder otherwise.
            const int loftTime = time >= 860.0f && time < 915.0f;
            loft->visible = loftTime;
            cylinder->visible = !loftTime;
            if (syncFlag40.load()) {
                // One command is taken per frame, so two that arrive between frames count as one
                // stage. The fades restart together, though a stage reads at most one of them.
                syncFlag40 = 0;
                ++gBungeeStage;
                slideA.Restart(320.0f, 0.43f);
                slideB.Restart(1.0f, 0.86f);
                stripC.Restart(136.0f, 0.5f);
            }
            qarCamera* camera = PrepareFrame(time);
            if (gBungeeStage >= 9)
                break;
            if (gBungeeStage == 6) {
                // The ground slides in over the scene, then the jumper and the cylinder alone.
                jumper->visible = cylinder->visible = 0;
                RenderView(camera, context, time);
                // slideB falls from 1 to 0, so the ground's x runs from -320 to 0; at 0.5 it is
                // -160.
                context->Blit(ground, int(-320.0f * slideB.Value()), 0);
                SetMeshesVisible(0);
                jumper->visible = cylinder->visible = 1;
                RenderView(camera, context, time);
                SetMeshesVisible(1);
            } else if (gBungeeStage == 7) {
                context->Blit(ground, 0, 0);
                SetMeshesVisible(0);
                jumper->visible = cylinder->visible = 1;
                RenderView(camera, context, time);
            } else {
                RenderView(camera, context, time);
            }
            EndFrame(time);
            PresentFrame(blended);
            time = SceneTime(t0);
        }
    }
    // The scene ended first: the remaining commands, without frames.
    while (gBungeeStage < 9) {
        // The wait leaves the flag set; if it were not cleared here, one command would count for
        // all the stages left. A scene that ends at stage 6 takes three more commands.
        PartWaitFor(syncFlag40);
        syncFlag40 = 0;
        ++gBungeeStage;
    }
}

void BungeePart::EndFrame(float)
{
    switch (gBungeeStage) {
    case 1:
        context->BlitAdditiveKeyed(banded, -int(slideA.Value()), kBandTop[0], 0, kBandTop[0], 0, kBandHeight[0]);
        break;
    case 2:
        context->BlitAdditiveKeyed(banded, 0, kBandTop[0], 0, kBandTop[0], 0, kBandHeight[0]);
        context->BlitAdditiveKeyed(banded, int(slideA.Value()), kBandTop[1], 0, kBandTop[1], 0, kBandHeight[1]);
        break;
    case 3:
        context->BlitAdditiveKeyed(banded, 0, kBandTop[0], 0, kBandTop[0], 0, kBandHeight[0]);
        context->BlitAdditiveKeyed(banded, 0, kBandTop[1], 0, kBandTop[1], 0, kBandHeight[1]);
        context->BlitAdditiveKeyed(banded, -int(slideA.Value()), kBandTop[2], 0, kBandTop[2], 0, kBandHeight[2]);
        break;
    case 4: context->BlitAdditiveKeyed(banded, 0, 0); break;
    case 7: context->BlitKeyed(dropping, 163, int(-slideB.Value() * float(dropping->GetHeight()))); break;
    case 8: {
        const int a = int(stripC.Value());  // 136 to 0 in 0.5 s
        // The level rises from 0.5 + 39 / 350, about 0.61, to 1.0. Whitening comes before the
        // strips, so they keep their own colours.
        PartWhiten(lastViewContext ? lastViewContext : context, 0.5f + float(175 - a) / 350.0f);
        // Alternate columns come in from above and below and interlock as a falls to 0.
        for (int x0 = 0; x0 < 320; x0 += 64) {
            // At a = 136 the upper pieces end at row 0 or above and the lower ones start at row
            // 240 or below, so none shows. At a = 0 they meet, at row 104 in one column and row
            // 136 in the next: 104 + 136 = 240 rows.
            context->Blit(closingPicture, x0, -a, x0, 0, 32, 104);
            context->Blit(closingPicture, x0 + 32, -a, x0 + 32, 0, 32, 136);
            context->Blit(closingPicture, x0, a + 104, x0, 104, 32, 136);
            context->Blit(closingPicture, x0 + 32, a + 136, x0 + 32, 136, 32, 104);
        }
        break;
    }
    default: break;
    }
    if (syncFlag31.load()) {
        syncFlag31 = 0;
        captionShown = !captionShown;
    }
    if (captionShown)
        context->BlitKeyed(caption, (320 - int(caption->GetWidth())) / 2, (240 - int(caption->GetHeight())) / 2);
    if (syncFlag20.load()) {
        syncFlag20 = 0;
        flash.Start(0.5f, 0.3f);
    }
    flash.Draw(context);
}
