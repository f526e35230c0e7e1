/*
 * Compiles and links GLSL shaders through the ARB shader-object entry points fetched from the
 * current OpenGL context. Each operation resolves the entry points afresh through CompleteApi,
 * which throws EShaderError when there is no context or any entry point is missing. LoadShader
 * throws with the driver's info log when compilation fails. LoadShaderFromFile turns a
 * std::exception into a message box and NoShaderHandle. LinkProgram attaches the shaders, runs a
 * caller hook, links and throws on failure.
 */
#include "view3d/gl/Shader.h"

#include "platform/ui/Dialogs.h"

#include <QFile>
#include <QOpenGLContext>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

#include <vector>

namespace o4 {

namespace {

// Query names from the ARB_shader_objects extension for compile status, link status and info-log
// length.
constexpr uint32_t OBJECT_COMPILE_STATUS_ARB = 0x8B81;
constexpr uint32_t OBJECT_LINK_STATUS_ARB = 0x8B82;
constexpr uint32_t OBJECT_INFO_LOG_LENGTH_ARB = 0x8B84;

// Casts the address the context reports for name to the pointer type of target; a function the
// driver lacks leaves the pointer null, which Complete catches.
template <typename F>
void Entry(QOpenGLContext* context, F& target, const char* name) {
    target = reinterpret_cast<F>(context->getProcAddress(name));
}

TShaderApi CompleteApi() {
    TShaderApi api = TShaderApi::Resolve();
    if (!api.Complete()) throw EShaderError("The driver offers no shader objects");
    return api;
}

} // namespace

TShaderApi TShaderApi::Resolve() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) throw EShaderError("No current OpenGL context");
    TShaderApi api;
    Entry(context, api.CreateShaderObject, "glCreateShaderObjectARB");
    Entry(context, api.ShaderSource, "glShaderSourceARB");
    Entry(context, api.CompileShader, "glCompileShaderARB");
    Entry(context, api.GetObjectParameteriv, "glGetObjectParameterivARB");
    Entry(context, api.GetInfoLog, "glGetInfoLogARB");
    Entry(context, api.CreateProgramObject, "glCreateProgramObjectARB");
    Entry(context, api.AttachObject, "glAttachObjectARB");
    Entry(context, api.LinkProgram, "glLinkProgramARB");
    Entry(context, api.BindAttribLocation, "glBindAttribLocationARB");
    Entry(context, api.UseProgramObject, "glUseProgramObjectARB");
    Entry(context, api.GetUniformLocation, "glGetUniformLocationARB");
    Entry(context, api.Uniform1f, "glUniform1fARB");
    Entry(context, api.Uniform3f, "glUniform3fARB");
    Entry(context, api.Uniform4f, "glUniform4fARB");
    return api;
}

bool TShaderApi::Complete() const {
    return CreateShaderObject && ShaderSource && CompileShader && GetObjectParameteriv && GetInfoLog &&
           CreateProgramObject && AttachObject && LinkProgram && BindAttribLocation && UseProgramObject &&
           GetUniformLocation && Uniform1f && Uniform3f && Uniform4f;
}

// Takes the lookup as a function so the same check runs against a live context or any other set of
// names; it stops at the first missing name.
bool HasShaderExtensions(const std::function<bool(const QByteArray&)>& Has) {
    for (const char* name : ShaderExtensions)
        if (!Has(QByteArray(name))) return false;
    return true;
}

bool CurrentContextHasShaderExtensions() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return false;
    return HasShaderExtensions([context](const QByteArray& name) { return context->hasExtension(name); });
}

QString GetInfoLog(TGLHandle Object) {
    const TShaderApi api = CompleteApi();
    int length = 0;
    api.GetObjectParameteriv(Object, OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length counts the closing zero, so a value below 2 means there is no text.
    if (length < 2) return QString();
    std::vector<char> buffer(size_t(length), '\0');
    int written = 0;
    api.GetInfoLog(Object, length, &written, buffer.data());
    written = std::clamp(written, 0, length - 1); // the count leaves out the closing zero
    return QString::fromLocal8Bit(buffer.data(), written);
}

// A failure before the status is read, missing entry points included, shows a message and leaves
// status at 0, so the throw below still fires with whatever log was gathered.
TGLHandle LoadShader(const QString& Source, uint32_t Kind) {
    TGLHandle shader = 0;
    int status = 0;
    QString log;
    try {
        const TShaderApi api = CompleteApi();
        const QByteArray text = Source.toLocal8Bit();
        const char* source = text.constData();
        // Passing the length means the source text needs no closing zero.
        const int length = int(text.size());
        shader = api.CreateShaderObject(Kind);
        api.ShaderSource(shader, 1, &source, &length);
        api.CompileShader(shader);
        api.GetObjectParameteriv(shader, OBJECT_COMPILE_STATUS_ARB, &status);
        log = GetInfoLog(shader);
    } catch (...) {
        o4ui::ShowMessage(QStringLiteral("Low-level load error at LoadShader."));
    }
    // Status 1 is GL_TRUE; anything else, including the 0 left by an early failure, is an error.
    if (status != 1) throw EShaderError(log.toStdString());
    return shader;
}

TGLHandle LoadShaderFromFile(const QString& FileName, uint32_t Kind) {
    try {
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            throw EShaderError(QStringLiteral("Cannot open %1: %2").arg(FileName, file.errorString()).toStdString());
        QTextStream in(&file);
        QStringList lines;
        while (!in.atEnd()) lines << in.readLine();
        // The lines are rejoined with newlines, which drops any final newline of the file.
        return LoadShader(lines.join(QLatin1Char('\n')), Kind);
    } catch (const std::exception& e) {
        o4ui::ShowMessage(QStringLiteral("Unable to load shaders\n") + QString::fromStdString(e.what()));
        return NoShaderHandle;
    }
}

// BeforeLink sees the program after the shaders are attached and before linking, which is when
// BindAttribLocation calls take effect.
TGLHandle LinkProgram(std::initializer_list<TGLHandle> Shaders, const std::function<void(TGLHandle)>& BeforeLink) {
    const TShaderApi api = CompleteApi();
    const TGLHandle program = api.CreateProgramObject();
    for (TGLHandle shader : Shaders) api.AttachObject(program, shader);
    if (BeforeLink) BeforeLink(program);
    api.LinkProgram(program);
    int status = 0;
    api.GetObjectParameteriv(program, OBJECT_LINK_STATUS_ARB, &status);
    const QString log = GetInfoLog(program);
    if (status != 1) throw EShaderError(log.toStdString());
    return program;
}

} // namespace o4
