// The terrain view's GLSL programs under a real (software) context: the
// shipped files, the failures and their messages, and the uniform values.
#include "tests/view3d/ShaderFiles.h"
#include "view3d/gl/Shader.h"
#include "view3d/gl/dlgerrorshader.h"
#include "view3d/view/PanelGeo3D.h"

#include "common/MessageBus.h"
#include "common/Paths.h"
#include "platform/ui/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace o4;

namespace {

// These are the files the view reads from the private temporary folder. SetUp removes each one, so
// a test sees them only after copying or writing them itself.
const char* const ShaderFiles[] = {"vertex.glsl", "texture.glsl", "simple.glsl"};

QString TempFile(const char* name) { return JoinFolderFile(PrivateTempDir(), QString::fromLatin1(name)); }

// Truncate replaces any earlier content. A failed ASSERT here leaves only this helper, and the
// calling test goes on.
void WriteTemp(const char* name, const QByteArray& text) {
    QFile f(TempFile(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The result is compared with an empty string so that a failure prints the name of the first file
// that could not be copied.
void CopyShippedShaders() { ASSERT_EQ(o4test::CopyShaderFiles().toStdString(), ""); }

// A fragment shader that reads every uniform, so none is optimised away.
const QByteArray AllUniformsShader = R"(#version 110
uniform vec4 skycol; uniform vec4 convcol; uniform vec4 lightdecay; uniform vec4 fogcol;
uniform vec4 glowcol; uniform vec4 cpos; uniform vec3 sunpos;
uniform float fogging; uniform float blueing; uniform float bluedistance; uniform float fogdist;
uniform float atmosceiling; uniform float atmosfloor; uniform float glowamount;
uniform float glowintensity; uniform float waterglow; uniform float infinite;
varying vec3 worldpos; varying vec4 vparam;
void main() {
    float s = fogging + blueing + bluedistance + fogdist + atmosceiling + atmosfloor + glowamount
            + glowintensity + waterglow + infinite + dot(sunpos, worldpos) + vparam.x;
    gl_FragColor = skycol + convcol + lightdecay + fogcol + glowcol + cpos + vec4(s);
}
)";

class ShaderTest : public testing::Test {
protected:
    // Starts every test with an empty bus and no shader files in the temporary folder. The view is
    // given a small fixed size before it builds its context.
    void SetUp() override {
        MessageBus::Instance().Clear();
        for (const char* name : ShaderFiles) QFile::remove(TempFile(name));
        view.resize(64, 48);
    }
    void TearDown() override { MessageBus::Instance().Clear(); }

    // Returns the texts of the recorded message requests, in the order they were made.
    QStringList Messages() const {
        QStringList out;
        for (const auto& r : ui.Requests)
            if (r.Kind == o4ui::TUiRequestKind::Message) out << r.Text;
        return out;
    }
    // Counts only the dialog requests with the shader-error caption. Other dialogs are ignored.
    int Dialogs() const {
        int n = 0;
        for (const auto& r : ui.Requests)
            if (r.Kind == o4ui::TUiRequestKind::Dialog && r.Caption == QStringLiteral("Shader Loading Error")) ++n;
        return n;
    }

    // Resolves the ARB entry points from whichever context is current at the call, so the caller
    // must make the program's context current first. An unknown or inactive uniform gives an empty
    // vector. Otherwise four floats are returned, pre-filled with -99, and components the uniform
    // does not fill keep that value. A float uniform therefore reads {value, -99, -99, -99}.
    std::vector<float> Uniform(uint32_t program, const char* name) {
        using TGetLoc = int (*)(uint32_t, const char*);
        using TGetfv = void (*)(uint32_t, int, float*);
        QOpenGLContext* c = QOpenGLContext::currentContext();
        auto loc = reinterpret_cast<TGetLoc>(c->getProcAddress("glGetUniformLocationARB"));
        auto get = reinterpret_cast<TGetfv>(c->getProcAddress("glGetUniformfvARB"));
        const int at = loc(program, name);
        if (at < 0) return {};
        float v[4] = {-99, -99, -99, -99};
        get(program, at, v);
        return std::vector<float>(v, v + 4);
    }

    // Collects the view's messages, dialogs and URL requests in Requests.
    o4ui::TScriptedUi ui;
    TPanelGeo3D view;
};

// The check needs every listed extension. It passes when every name is reported present, and fails
// when any single one is absent or when none is present.
TEST(ShaderExtensionsTest, EveryOneOfTheFourIsNeeded) {
    EXPECT_TRUE(HasShaderExtensions([](const QByteArray&) { return true; }));
    for (const char* missing : ShaderExtensions) {
        const bool ok = HasShaderExtensions([missing](const QByteArray& n) { return n != QByteArray(missing); });
        EXPECT_FALSE(ok) << missing;
    }
    EXPECT_FALSE(HasShaderExtensions([](const QByteArray&) { return false; }));
}

TEST_F(ShaderTest, ShippedFilesCompileAndLinkWithParam1AtIndexOne) {
    CopyShippedShaders();
    view.InitializeOpenGL();
    ASSERT_TRUE(view.ActivateContext());
    EXPECT_TRUE(CurrentContextHasShaderExtensions());
    EXPECT_TRUE(view.ShadersLoaded);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
    EXPECT_EQ(Dialogs(), 0);
    ASSERT_EQ(view.ShaderPrograms.size(), 3u);
    // Slot 0 holds no program. Selecting it returns the view to the fixed pipeline.
    EXPECT_EQ(view.ShaderPrograms[0], 0u);
    EXPECT_NE(view.ShaderPrograms[1], 0u);
    EXPECT_NE(view.ShaderPrograms[2], 0u);
    EXPECT_NE(view.ShaderPrograms[1], view.ShaderPrograms[2]);

    using TGetAttrib = int (*)(uint32_t, const char*);
    auto attrib = reinterpret_cast<TGetAttrib>(QOpenGLContext::currentContext()->getProcAddress("glGetAttribLocationARB"));
    // Both built programs bind the attribute param1 to location 1.
    for (int k : {1, 2}) EXPECT_EQ(attrib(view.ShaderPrograms[size_t(k)], "param1"), 1) << k;

    // Each program switch works on the view's context without a GL error.
    while (glGetError() != GL_NO_ERROR) {}
    // The loop above drains errors left by earlier calls, so each check sees only the error of its
    // own switch.
    for (int k : {1, 2, 0}) {
        view.SetShaderProgram(k);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << k;
    }
}

TEST_F(ShaderTest, ProgramsAreBuiltAndSelectedInTheViewsOwnContext) {
    CopyShippedShaders();
    view.InitializeOpenGL();
    ASSERT_TRUE(view.ShadersLoaded);

    // Another context current, as with the second view.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext other;
    ASSERT_TRUE(other.create());
    ASSERT_TRUE(other.makeCurrent(&surface));
    // Loads the shaders while another context is current, as happens when a second view is open.
    view.LoadShaders();
    ASSERT_TRUE(view.ShadersLoaded);
    // The other context is made current again, because LoadShaders may have switched contexts. The
    // next selection then also starts from the other context.
    ASSERT_TRUE(other.makeCurrent(&surface));
    view.SetShaderProgram(2);

    ASSERT_TRUE(view.ActivateContext());
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // The program was bound in the view's own context, despite the other context being current at
    // the call.
    EXPECT_EQ(GLuint(current), view.ShaderPrograms[2]);
    ASSERT_TRUE(other.makeCurrent(&surface));
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0) << "the other context is left alone";
}

// A quad in the surface colour seen through the shipped terrain program.
TEST_F(ShaderTest, ShippedTerrainProgramShowsClearAirAndThickFog) {
    CopyShippedShaders();
    view.InitializeOpenGL();
    ASSERT_TRUE(view.ShadersLoaded);
    view.DecayColor = MakeVec3(1, 1, 1);
    view.FogColor = MakeVec3(0, 0, 1);
    view.SunDirection = MakeVec3(0, 0, 1);
    view.BlueDistance = view.FogDistance = 1;
    view.AtmosFloor = 0;
    view.AtmosCeiling = 100;
    struct Case {
        float Fog;
        QColor Expected;
    };
    // With fog 0 the quad keeps its colour: 0.8 and 0.2 of 255 give 204 and 51. With fog 50 the
    // pixel is the pure fog blue.
    for (const Case& c : {Case{0, QColor(204, 51, 0)}, Case{50, QColor(0, 0, 255)}}) {
        view.FogDensity = c.Fog;
        // Each case draws a fresh 8 by 8 frame.
        ASSERT_TRUE(view.Renderer().BeginFrame(QSize(8, 8)));
        // The terrain program samples texture unit 0: a white texel leaves the colour.
        GLuint white = 0;
        const unsigned char texel[4] = {255, 255, 255, 255};
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glViewport(0, 0, 8, 8);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        view.SetShaderProgram(1);
        glColor4f(0.8f, 0.2f, 0, 1);
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, 0);
        glVertex3f(1, -1, 0);
        glVertex3f(1, 1, 0);
        glVertex3f(-1, 1, 0);
        glEnd();
        // Switching back to slot 0 before reading leaves the fixed pipeline selected for later
        // cases.
        view.SetShaderProgram(0);
        glDeleteTextures(1, &white);
        unsigned char px[4] = {};
        // Reads the centre pixel of the 8 by 8 frame, which the full-viewport quad covers. Each
        // channel is allowed to differ by 2.
        glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        EXPECT_NEAR(px[0], c.Expected.red(), 2) << c.Fog;
        EXPECT_NEAR(px[1], c.Expected.green(), 2) << c.Fog;
        EXPECT_NEAR(px[2], c.Expected.blue(), 2) << c.Fog;
    }
}

TEST_F(ShaderTest, NoShadersSwitchReadsNothingAndKeepsTheOwnersFlag) {
    // With NoShaders set, no files are read and the flag keeps whatever value the owner gave it,
    // on both passes.
    for (bool ownerValue : {false, true}) {
        view.NoShaders = true;
        view.ShadersLoaded = ownerValue;
        // The first pass builds the OpenGL state. The second pass only reloads the shaders on the
        // ready view.
        if (!view.OpenGLReady()) view.InitializeOpenGL();
        else view.LoadShaders();
        EXPECT_EQ(view.ShadersLoaded, ownerValue);
        EXPECT_EQ(view.ShaderPrograms, std::vector<uint32_t>(3, 0));
    }
    EXPECT_TRUE(ui.Requests.empty());
}

TEST_F(ShaderTest, AMissingFileGivesOneMessageAndTheFixedPipeline) {
    view.InitializeOpenGL();
    for (const char* missing : ShaderFiles) {
        CopyShippedShaders();
        QFile::remove(TempFile(missing));
        ui.Requests.clear();
        // The flag is set to true first, so the check below shows that the failed load resets it.
        view.ShadersLoaded = true;
        view.LoadShaders();
        EXPECT_FALSE(view.ShadersLoaded) << missing;
        EXPECT_EQ(view.ShaderPrograms, std::vector<uint32_t>(3, 0));
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("E1212: Cannot load shaders, rendering quality will be reduced")})
            << missing;
        EXPECT_EQ(Dialogs(), 0);
    }
}

TEST_F(ShaderTest, ACompileErrorShowsItsLogThenTheDialog) {
    CopyShippedShaders();
    // Only simple.glsl is broken. The shipped vertex and texture files stay valid.
    WriteTemp("simple.glsl", "#version 110\nvoid main() { gl_FragColor = undefined_thing; }\n");
    view.InitializeOpenGL();
    EXPECT_FALSE(view.ShadersLoaded);
    EXPECT_EQ(view.ShaderPrograms, std::vector<uint32_t>(3, 0));
    const QStringList messages = Messages();
    ASSERT_EQ(messages.size(), 1) << messages.join(" | ").toStdString();
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Unable to load shaders\n")));
    EXPECT_GT(messages[0].size(), QStringLiteral("Unable to load shaders\n").size()) << "the compiler's log";
    EXPECT_EQ(Dialogs(), 1);
    ASSERT_FALSE(ui.Requests.empty());
    // The message with the compiler log is recorded first, and the dialog is the last request.
    EXPECT_EQ(ui.Requests.back().Kind, o4ui::TUiRequestKind::Dialog) << "the dialog comes after the message";

    // The view keeps rendering with the fixed pipeline.
    view.SetShaderProgram(1);
    // The value starts at -1 so that only a real query result of 0 passes.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
}

TEST_F(ShaderTest, ALinkErrorIsSilent) {
    CopyShippedShaders();
    // Compiles, but a program without main() does not link.
    WriteTemp("texture.glsl", "#version 110\nvec4 shade() { return vec4(1.0); }\n");
    view.InitializeOpenGL();
    EXPECT_FALSE(view.ShadersLoaded);
    // A link failure records no message and no dialog.
    EXPECT_TRUE(ui.Requests.empty()) << Messages().join(" | ").toStdString();
}

TEST_F(ShaderTest, UniformsFollowTheSceneOnEverySelection) {
    CopyShippedShaders();
    // The replaced texture file declares every uniform read below, so each one has a location.
    WriteTemp("texture.glsl", AllUniformsShader);
    view.InitializeOpenGL();
    ASSERT_TRUE(view.ShadersLoaded) << Messages().join(" | ").toStdString();

    view.SkyColor = MakeVec3(0.1f, 0.2f, 0.3f);
    view.HorizonColor = MakeVec3(0.5f, 0.6f, 0.7f);
    view.DecayColor = MakeVec3(0.11f, 0.12f, 0.13f);
    view.FogColor = MakeVec3(0.21f, 0.22f, 0.23f);
    view.GlowColor = MakeVec3(0.31f, 0.32f, 0.33f);
    view.CameraEye = MakeVec3(10, 20, 30);
    view.SunDirection = MakeVec3(0.4f, 0.5f, 0.6f);
    view.FogDensity = 1.5f;
    view.Blueing = 2.5f;
    view.BlueDistance = 3.5f;
    view.FogDistance = 4.5f;
    view.AtmosCeiling = 5.5f;
    view.AtmosFloor = 6.5f;
    view.GlowAmount = 7.5f;
    view.GlowIntensity = 8.5f;
    view.WaterGlow = 9.5f;
    view.SetShaderProgram(1);
    ASSERT_TRUE(view.ActivateContext());
    const uint32_t p = view.ShaderPrograms[1];

    // convcol expects the midpoint of the sky and horizon colours: (0.1+0.5)/2 = 0.3, (0.2+0.6)/2
    // = 0.4 and (0.3+0.7)/2 = 0.5. Every vec4 has 1 as its fourth component.
    const std::map<std::string, std::vector<float>> vec4s = {
        {"skycol", {0.1f, 0.2f, 0.3f, 1}},     {"convcol", {0.3f, 0.4f, 0.5f, 1}},
        {"lightdecay", {0.11f, 0.12f, 0.13f, 1}}, {"fogcol", {0.21f, 0.22f, 0.23f, 1}},
        {"glowcol", {0.31f, 0.32f, 0.33f, 1}},  {"cpos", {10, 20, 30, 1}},
    };
    for (const auto& [name, want] : vec4s) {
        const auto got = Uniform(p, name.c_str());
        ASSERT_EQ(got.size(), 4u) << name;
        for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << name << "[" << k << "]";
    }
    // The y and z of the sun direction (0.4, 0.5, 0.6) arrive swapped, as (0.4, 0.6, 0.5). The
    // fourth slot of this vec3 is not checked.
    const auto sun = Uniform(p, "sunpos");
    ASSERT_EQ(sun.size(), 4u);
    EXPECT_FLOAT_EQ(sun[0], 0.4f);
    EXPECT_FLOAT_EQ(sun[1], 0.6f) << "the height component second";
    EXPECT_FLOAT_EQ(sun[2], 0.5f);
    // infinite is never set by the test and is expected to read 1.
    const std::map<std::string, float> floats = {
        {"fogging", 1.5f},      {"blueing", 2.5f},   {"bluedistance", 3.5f}, {"fogdist", 4.5f},
        {"atmosceiling", 5.5f}, {"atmosfloor", 6.5f}, {"glowamount", 7.5f},  {"glowintensity", 8.5f},
        {"waterglow", 9.5f},    {"infinite", 1.0f},
    };
    for (const auto& [name, want] : floats) {
        const auto got = Uniform(p, name.c_str());
        ASSERT_FALSE(got.empty()) << name;
        EXPECT_FLOAT_EQ(got[0], want) << name;
    }

    // Program 0 sets nothing; selecting program 1 again sets the new values.
    view.FogDensity = 42;
    // Selecting slot 0 leaves program 1's uniforms as they were, so fogging still reads 1.5.
    view.SetShaderProgram(0);
    // The context is activated again before reading, because Uniform uses the current context.
    ASSERT_TRUE(view.ActivateContext());
    EXPECT_FLOAT_EQ(Uniform(p, "fogging").at(0), 1.5f);
    view.SetShaderProgram(1);
    ASSERT_TRUE(view.ActivateContext());
    EXPECT_FLOAT_EQ(Uniform(p, "fogging").at(0), 42.0f);
    EXPECT_TRUE(ui.Requests.empty());
}

TEST_F(ShaderTest, ShaderUnitLogsAndMissingFile) {
    view.InitializeOpenGL();
    ASSERT_TRUE(view.ActivateContext());
    // A shader that compiles returns a non-zero handle, and its empty log comes back as a null
    // QString. Source that does not compile throws EShaderError, and so does a link without main.
    const TGLHandle good = LoadShader(QStringLiteral("#version 110\nvoid main() { gl_FragColor = vec4(1.0); }\n"),
                                      FragmentShaderKind);
    EXPECT_NE(good, 0u);
    EXPECT_EQ(GetInfoLog(good), QString()) << "an empty log is the empty string";
    EXPECT_THROW(LoadShader(QStringLiteral("not glsl"), VertexShaderKind), EShaderError);
    EXPECT_NE(LinkProgram({good}), 0u);
    const TGLHandle noMain = LoadShader(QStringLiteral("#version 110\nfloat f() { return 1.0; }\n"), FragmentShaderKind);
    EXPECT_THROW(LinkProgram({noMain}), EShaderError);
}

TEST_F(ShaderTest, FileThatCannotBeReadGivesMinusOneWithMessage) {
    view.InitializeOpenGL();
    ASSERT_TRUE(view.ActivateContext());
    // The set-up's message about the missing files is dropped, so only the message from the
    // unreadable file is counted.
    ui.Requests.clear(); // the set-up's own message about the missing files
    // An unreadable file gives NoShaderHandle instead of throwing, and records exactly one
    // message.
    EXPECT_EQ(LoadShaderFromFile(TempFile("nowhere.glsl"), VertexShaderKind), NoShaderHandle);
    const QStringList messages = Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Unable to load shaders\n")));
}

TEST(ExceptionDialogShaderTest, TextsAndButtons) {
    o4ui::TScriptedUi ui;
    TExceptionDialogShader dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Shader Loading Error"));
    EXPECT_EQ(dialog.size(), QSize(497, 325));
    EXPECT_EQ(dialog.ContinueButton->text(), QStringLiteral("&Continue"));
    EXPECT_EQ(dialog.HelpButton->text(), QStringLiteral("Help"));
    EXPECT_TRUE(dialog.Memo->isReadOnly());
    // Paragraphs wrap as one text at the box's width, with no hard line ends inside.
    EXPECT_EQ(dialog.Memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // The text is split on blank lines. Four paragraphs are expected, none containing a hard line
    // end, so the box wraps each paragraph at its own width.
    const QStringList paragraphs = dialog.Memo->toPlainText().split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 4);
    EXPECT_TRUE(paragraphs[0].startsWith(QStringLiteral("OrovaleIV was unable to load the OpenGL Shaders.  Shaders are small "
                                                        "programs that run on you graphics card, OrovaleIV")));
    EXPECT_TRUE(paragraphs[1].endsWith(QStringLiteral("does not support OpenGL shader technology.")));
    EXPECT_TRUE(paragraphs[2].endsWith(QStringLiteral("will be significantly reduced.")));
    EXPECT_TRUE(paragraphs[3].contains(QStringLiteral("help")));
    for (const QString& p : paragraphs) EXPECT_FALSE(p.contains(QLatin1Char('\n'))) << p.toStdString();

    // Help makes a single OpenUrl request carrying the dialog's help address.
    dialog.HelpButton->click();
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Kind, o4ui::TUiRequestKind::OpenUrl);
    EXPECT_EQ(ui.Requests[0].Text, TExceptionDialogShader::HelpPageUrl());

    // The dialog is shown first, so the visibility check afterwards proves that Continue closed
    // it.
    dialog.show();
    dialog.ContinueButton->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ExceptionDialogShaderTest, HelpSaysWhenNoBrowserStarts) {
    o4ui::TScriptedUi ui;
    // When the scripted answer refuses the URL request, the dialog adds a message that names the
    // address.
    ui.AnswerAccepted(false);
    TExceptionDialogShader dialog;
    dialog.HelpButton->click();
    const std::vector<o4ui::TUiRequest>& requests = ui.Requests;
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Kind, o4ui::TUiRequestKind::OpenUrl);
    EXPECT_EQ(requests[1].Kind, o4ui::TUiRequestKind::Message);
    EXPECT_EQ(requests[1].Text, QStringLiteral("No web browser could be started to show %1. Open that address in your browser.")
                                    .arg(TExceptionDialogShader::HelpPageUrl()));
}

} // namespace
