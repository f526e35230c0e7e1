#pragma once
// GLSL shaders through the ARB shader-object entry points of the current
// OpenGL context: compiling, linking and the objects' info logs.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>

namespace o4 {

using TGLHandle = uint32_t;
// What LoadShaderFromFile gives for a file that did not compile.
inline constexpr TGLHandle NoShaderHandle = TGLHandle(-1);

// Shader kinds of GL_ARB_vertex_shader / GL_ARB_fragment_shader.
inline constexpr uint32_t VertexShaderKind = 0x8B31;   // GL_VERTEX_SHADER_ARB
inline constexpr uint32_t FragmentShaderKind = 0x8B30; // GL_FRAGMENT_SHADER_ARB

// A shader that did not compile or a program that did not link; the
// message is the driver's log.
class EShaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The ARB shader-object entry points of the current context; a member is
// null when the driver lacks it. Resolve raises EShaderError without a
// current context.
struct TShaderApi {
    using TCreateShader = TGLHandle (*)(uint32_t);
    using TShaderSource = void (*)(TGLHandle, int, const char**, const int*);
    using THandleOp = void (*)(TGLHandle);
    using TGetParam = void (*)(TGLHandle, uint32_t, int*);
    using TGetInfoLog = void (*)(TGLHandle, int, int*, char*);
    using TCreateProgram = TGLHandle (*)();
    using TAttach = void (*)(TGLHandle, TGLHandle);
    using TBindAttrib = void (*)(TGLHandle, uint32_t, const char*);
    using TGetUniformLocation = int (*)(TGLHandle, const char*);
    using TUniform1f = void (*)(int, float);
    using TUniform3f = void (*)(int, float, float, float);
    using TUniform4f = void (*)(int, float, float, float, float);

    TCreateShader CreateShaderObject = nullptr;
    TShaderSource ShaderSource = nullptr;
    THandleOp CompileShader = nullptr;
    TGetParam GetObjectParameteriv = nullptr;
    TGetInfoLog GetInfoLog = nullptr;
    TCreateProgram CreateProgramObject = nullptr;
    TAttach AttachObject = nullptr;
    THandleOp LinkProgram = nullptr;
    TBindAttrib BindAttribLocation = nullptr;
    THandleOp UseProgramObject = nullptr;
    TGetUniformLocation GetUniformLocation = nullptr;
    TUniform1f Uniform1f = nullptr;
    TUniform3f Uniform3f = nullptr;
    TUniform4f Uniform4f = nullptr;

    static TShaderApi Resolve();
    bool Complete() const;
};

// The extensions GLSL rendering needs, in the order they are checked.
inline constexpr const char* ShaderExtensions[] = {"GL_ARB_shader_objects", "GL_ARB_vertex_shader",
                                                   "GL_ARB_fragment_shader", "GL_ARB_shading_language_100"};
// True when Has answers yes for every one of ShaderExtensions.
bool HasShaderExtensions(const std::function<bool(const QByteArray&)>& Has);
// The same for the current context; false without one.
bool CurrentContextHasShaderExtensions();

QString GetInfoLog(TGLHandle Object);
// Raises EShaderError with the compiler's log when the source does not compile.
TGLHandle LoadShader(const QString& Source, uint32_t Kind);
// Shows "Unable to load shaders" and the log and gives NoShaderHandle when
// the file cannot be read or does not compile.
TGLHandle LoadShaderFromFile(const QString& FileName, uint32_t Kind);
// Raises EShaderError with the linker's log when the program does not link.
// BeforeLink runs on the new program object before it is linked (attribute bindings).
TGLHandle LinkProgram(std::initializer_list<TGLHandle> Shaders,
                      const std::function<void(TGLHandle)>& BeforeLink = {});

} // namespace o4
